// A real Bedrock server (bedrock-protocol, offline mode) on loopback for the window's tests.
// Usage: node bedrock_server.js NODE_MODULES PORT. Prints "listening" once it answers pings.
'use strict'
const path = require('path')

const [nodeModules, port] = process.argv.slice(2)
const { Server } = require(path.join(nodeModules, 'bedrock-protocol'))

const server = new Server({
  host: '127.0.0.1',
  port: Number(port),
  offline: true,
  maxPlayers: 10,
  motd: { motd: 'tesk window world', levelName: 'window level' }
})

server.listen().then(() => console.log('listening'), (error) => {
  console.error(`listen failed: ${error}`)
  process.exit(1)
})

process.on('SIGTERM', () => {
  server.close()
  process.exit(0)
})
