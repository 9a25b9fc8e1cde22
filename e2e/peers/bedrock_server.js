// A real Bedrock server (bedrock-protocol, offline mode): lets players spawn and answers every chat
// line with "echo: <line>". Prints "listening" once it answers pings, and one line per event.
'use strict'
const { bedrock } = require('./modules')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), { host: '0.0.0.0', port: '19132', name: 'tesk e2e world' })

// new Server + listen() rather than createServer(), which listens already and hides the outcome.
const server = new (bedrock().Server)({
  host: options.host,
  port: Number(options.port),
  offline: true,
  maxPlayers: 10,
  motd: { motd: options.name, levelName: 'e2e level' }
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

server.listen().then(() => console.log('listening'), (error) => {
  console.error(`listen failed: ${error}`)
  process.exit(1)
})

process.on('SIGTERM', () => {
  server.close()
  process.exit(0)
})
