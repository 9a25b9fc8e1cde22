// A real Bedrock server (bedrock-protocol, offline mode), the one stand-in server of every test:
// answers unconnected pings, lets players spawn and answers every chat line with "echo: <line>".
// Prints "listening" once it answers pings, and one line per event.
// Options (all optional):
//   --host 0.0.0.0  --port 19132  --name 'tesk e2e world'  --level 'e2e level'  --max-players 10
//   --game-port N   the game port its pong advertises (default: bedrock-protocol's own)
//   --lifetime S    exits by itself after S seconds
'use strict'
const { bedrock } = require('./modules')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), {
  host: '0.0.0.0', port: '19132', name: 'tesk e2e world', level: 'e2e level', 'max-players': '10'
})

const motd = { motd: options.name, levelName: options.level }
if (options['game-port'] !== undefined) {
  motd.portV4 = Number(options['game-port'])
  motd.portV6 = Number(options['game-port'])
}

// new Server + listen() rather than createServer(), which listens already and hides the outcome.
const server = new (bedrock().Server)({
  host: options.host,
  port: Number(options.port),
  offline: true,
  maxPlayers: Number(options['max-players']),
  motd
})

server.on('connect', (player) => {
  player.on('join', () => {
    console.log(`join ${player.getUserData().displayName}`)
    player.write('play_status', { status: 'player_spawn' })
  })
  player.on('spawn', () => console.log(`spawn ${player.getUserData().displayName}`))
  player.on('text', (packet) => {
    console.log(`text ${packet.message}`)
    player.queue('text', { ...packet, message: `echo: ${packet.message}` })
  })
})
server.on('error', (error) => {
  console.error(`server error: ${error}`)
  process.exit(2)
})

server.listen().then(() => console.log('listening'), (error) => {
  console.error(`listen failed: ${error}`)
  process.exit(1)
})

if (options.lifetime !== undefined) setTimeout(() => process.exit(0), Number(options.lifetime) * 1000)
const stop = () => {
  try { server.close() } catch (_) {}
  process.exit(0)
}
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
