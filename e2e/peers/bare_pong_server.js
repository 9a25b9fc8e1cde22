// A server that hides its status, as a Bedrock server with its LAN visibility off does: it answers
// every unconnected ping with a pong that carries no status string.
// Options (all optional):
//   --host 0.0.0.0  --port 19132
//   --shape bare    the pong's 33-byte header alone (default); "empty": a status length of 0
// Prints "listening" once it answers pings, and "ping" for each ping it answered.
'use strict'
const dgram = require('dgram')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), { host: '0.0.0.0', port: '19132', shape: 'bare' })
const MAGIC = Buffer.from('00ffff00fefefefefdfdfdfd12345678', 'hex')
const GUID = Buffer.from('1122334455667788', 'hex')

const socket = dgram.createSocket('udp4')
socket.on('message', (ping, from) => {
  if (ping.length < 33 || (ping[0] !== 0x01 && ping[0] !== 0x02)) return
  const parts = [Buffer.from([0x1c]), ping.subarray(1, 9), GUID, MAGIC]
  if (options.shape === 'empty') parts.push(Buffer.from([0, 0]))
  socket.send(Buffer.concat(parts), from.port, from.address)
  console.log('ping')
})
socket.on('error', (error) => {
  console.error(`socket error: ${error}`)
  process.exit(2)
})
socket.bind(Number(options.port), options.host, () => console.log('listening'))
const stop = () => process.exit(0)
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
