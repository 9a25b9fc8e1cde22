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
  // Advertises the usual game port, as a remote server on 19132 does; its own port here is
  // a loopback test port that the relay must not also listen on.
  motd: { motd: 'tesk window world', levelName: 'window level', portV4: 19132, portV6: 19132 }
})

server.listen().then(() => console.log('listening'), (error) => {
  console.error(`listen failed: ${error}`)
  process.exit(1)
})

process.on('SIGTERM', () => {
  server.close()
  process.exit(0)
})
