// Discovery as a console does it: one RakNet unconnected ping (optionally broadcast) from a UDP
// socket, then the first reply. Prints one JSON line,
// {"from": "ip:port", "local": "ip:port", "pong": hex, "ms": n} or {"timeout": true, "local": ...};
// exits 0 on a reply, 2 on a timeout. With --count N it pings N times, one after the other, and
// adds the median and the fastest round trip (the first reply's source and bytes are reported).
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
  timeout: '3000', // ms, for each reply
  count: '1' // pings one after the other from the same socket
})

const ping = Buffer.alloc(33)
ping[0] = 0x01
ping.writeBigUInt64BE(BigInt(options.time), 1)
MAGIC.copy(ping, 9)
ping.writeBigUInt64BE(BigInt(options.guid), 25)

const socket = dgram.createSocket('udp4')
const count = Number(options.count)
const times = [] // ms per round trip
let first = null
let sentAt
let timer

function report () {
  const sorted = [...times].sort((a, b) => a - b)
  const result = { ...first, ms: times[0] }
  if (count > 1) {
    result.ms_median = sorted[Math.floor(sorted.length / 2)]
    result.ms_min = sorted[0]
    result.replies = times.length
  }
  console.log(JSON.stringify(result))
  process.exit(0)
}

function sendPing () {
  timer = setTimeout(() => {
    if (first) report() // a later ping went unanswered: report what came back
    console.log(JSON.stringify({ timeout: true, local: `${socket.address().address}:${socket.address().port}` }))
    process.exit(2)
  }, Number(options.timeout))
  sentAt = process.hrtime.bigint()
  socket.send(ping, Number(options.port), options.target)
}

socket.on('message', (message, remote) => {
  times.push(Number(process.hrtime.bigint() - sentAt) / 1e6)
  clearTimeout(timer)
  if (!first) {
    const local = `${socket.address().address}:${socket.address().port}`
    first = { from: `${remote.address}:${remote.port}`, local, pong: message.toString('hex') }
  }
  if (times.length < count) sendPing()
  else report()
})

socket.bind(Number(options['local-port']), options.bind, () => {
  socket.setBroadcast(true)
  sendPing()
})
