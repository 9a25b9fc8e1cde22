// A flood of junk from one console: random bytes of random lengths up to 2048, empty datagrams and
// truncated RakNet headers, sent from one socket as fast as the socket takes them (in bursts).
// With --echo 1 the target is an echo server behind the relay, and every datagram must come back
// once, unchanged, from the target's address and port. Prints one JSON line; exit 0 on success.
'use strict'
const dgram = require('dgram')
const crypto = require('crypto')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), {
  target: '127.0.0.1', port: '19132', count: '500', echo: '0', burst: '25', timeout: '5000'
})
const count = Number(options.count)

// Every 10th datagram is empty, every 10th (offset 5) a RakNet id with nothing after it.
function junk (i) {
  if (i % 10 === 0) return Buffer.alloc(0)
  if (i % 10 === 5) return Buffer.from([[0x01, 0x05, 0x07, 0x09, 0x84, 0xc0, 0xa0, 0xfe][i % 8]])
  return crypto.randomBytes(1 + crypto.randomInt(2048))
}

const pending = new Map() // hex -> copies still expected back
const datagrams = Array.from({ length: count }, (_, i) => junk(i))
for (const d of datagrams) {
  const key = d.toString('hex')
  pending.set(key, (pending.get(key) || 0) + 1)
}

const result = { sent: 0, echoed: 0, empty_echoed: 0, unexpected: 0, wrong_sender: 0 }
const socket = dgram.createSocket('udp4')

function finish () {
  result.missing = count - result.echoed
  console.log(JSON.stringify(result))
  const ok = options.echo !== '1' || (result.missing === 0 && result.unexpected === 0 && result.wrong_sender === 0)
  process.exit(ok ? 0 : 1)
}

socket.on('message', (message, remote) => {
  if (remote.address !== options.target || remote.port !== Number(options.port)) {
    result.wrong_sender++
    return
  }
  const key = message.toString('hex')
  const left = pending.get(key) || 0
  if (left === 0) {
    result.unexpected++
    return
  }
  pending.set(key, left - 1)
  result.echoed++
  if (message.length === 0) result.empty_echoed++
  if (result.echoed === count) finish()
})

function sendBurst () {
  const end = Math.min(count, result.sent + Number(options.burst))
  for (; result.sent < end; result.sent++) {
    socket.send(datagrams[result.sent], Number(options.port), options.target)
  }
  if (result.sent < count) {
    setTimeout(sendBurst, 1)
  } else {
    setTimeout(finish, options.echo === '1' ? Number(options.timeout) : 200)
  }
}

socket.bind(0, () => sendBurst())
