// Discovery as a console does it: one RakNet unconnected ping (optionally broadcast) from a UDP
// socket, then the first reply. Prints one JSON line,
// {"from": "ip:port", "local": "ip:port", "pong": hex, "ms": n} or {"timeout": true, "local": ...};
// exits 0 on a reply, 2 on a timeout.
'use strict'
const dgram = require('dgram')
const parseArgs = require('./args')

const MAGIC = Buffer.from('00ffff00fefefefefdfdfdfd12345678', 'hex')

const options = parseArgs(process.argv.slice(2), {
  target: '255.255.255.255',
  port: '19132',
  bind: '0.0.0.0',
  'local-port': '0', // source port; 0 lets the system pick one
  time: '1234567', // ping time stamp; the server echoes it in its pong
  guid: '4242',
  timeout: '3000' // ms
})

const ping = Buffer.alloc(33)
ping[0] = 0x01
ping.writeBigUInt64BE(BigInt(options.time), 1)
MAGIC.copy(ping, 9)
ping.writeBigUInt64BE(BigInt(options.guid), 25)

const socket = dgram.createSocket('udp4')
const timer = setTimeout(() => {
  console.log(JSON.stringify({ timeout: true, local: `${socket.address().address}:${socket.address().port}` }))
  process.exit(2)
}, Number(options.timeout))

let sentAt
socket.on('message', (message, remote) => {
  const ms = Number(process.hrtime.bigint() - sentAt) / 1e6
  clearTimeout(timer)
  const local = `${socket.address().address}:${socket.address().port}`
  console.log(JSON.stringify({ from: `${remote.address}:${remote.port}`, local, pong: message.toString('hex'), ms }))
  process.exit(0)
})

socket.bind(Number(options['local-port']), options.bind, () => {
  socket.setBroadcast(true)
  sentAt = process.hrtime.bigint()
  socket.send(ping, Number(options.port), options.target)
})
