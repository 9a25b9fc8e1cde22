// A real Bedrock client (bedrock-protocol, offline mode) that joins, waits for its spawn, sends a
// few chat lines and waits for the server's echo of each. Prints one JSON line with the timings:
// {"spawn_ms": n, "echoes": k}; exits 0 when every echo came back, 1 otherwise.
'use strict'
const { bedrock } = require('./modules')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), {
  host: '127.0.0.1', port: '19132', username: 'console', lines: '3', timeout: '20000', hold: '0',
  'follow-port': 'no', // yes: join at the game port that the server's pong names, as consoles do
  'skip-ping': 'no' // yes: no ping first (the package pings once, 1 s, and gives up; the game pings again)
})
const lines = Number(options.lines)

const started = process.hrtime.bigint()
const elapsed = () => Number(process.hrtime.bigint() - started) / 1e6
const result = { spawn_ms: null, echoes: 0 }

function finish (status, error) {
  if (error) result.error = String(error)
  console.log(JSON.stringify(result))
  process.exit(status)
}

setTimeout(() => finish(1, 'timed out'), Number(options.timeout))

const client = bedrock().createClient({
  host: options.host,
  port: Number(options.port),
  username: options.username,
  offline: true,
  ...(options['follow-port'] === 'yes' ? {} : { followPort: false }),
  ...(options['skip-ping'] === 'yes' ? { skipPing: true } : {}),
  conLog: null, // standard output carries the JSON result only
  connectTimeout: Number(options.timeout)
})

client.on('error', (error) => finish(1, error))
client.on('kick', (packet) => finish(1, `kicked: ${packet.message}`))

client.once('spawn', () => {
  result.spawn_ms = elapsed()
  for (let i = 0; i < lines; i++) {
    client.queue('text', {
      type: 'chat',
      needs_translation: false,
      source_name: options.username,
      message: `line ${i} from ${options.username}`,
      xuid: '',
      platform_chat_id: '',
      filtered_message: ''
    })
  }
})

client.on('text', (packet) => {
  if (!packet.message.startsWith(`echo: line `) || !packet.message.endsWith(`from ${options.username}`)) return
  result.echoes++
  if (result.echoes === lines) {
    // Stay connected for a while when asked (the sessions of two players overlap).
    setTimeout(() => {
      client.disconnect()
      setTimeout(() => finish(0), 200)
    }, Number(options.hold))
  }
})
