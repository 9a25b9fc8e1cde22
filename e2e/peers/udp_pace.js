// A game's steady stream over UDP, for the home-network faults. Two modes:
//   --host H --port P    a console: one datagram every --interval ms for --seconds s from one
//                        socket; prints one JSON line: {"sent", "received", "longest_gap_ms",
//                        "received_last_second"} (longest_gap_ms: the longest time without a
//                        datagram from the other side while sending)
//   --echo P             a server: answers every datagram to its sender and, every --tick ms,
//                        sends a tick to the latest console; prints "source <ip:port>" for every
//                        console (a sender of datagrams that start with "P") it had not seen
//                        before, and "ready" once bound
'use strict'
const dgram = require('dgram')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), {
  host: '',
  port: '19132',
  echo: '',
  interval: '50',
  tick: '0',
  seconds: '10'
})

const socket = dgram.createSocket('udp4')

if (options.echo) {
  const seen = new Set()
  let latest = null
  socket.on('message', (message, from) => {
    const key = `${from.address}:${from.port}`
    if (message[0] !== 0x50) { // not a console's stream ('P'): the relay's probe, answered only
      socket.send(message, from.port, from.address)
      return
    }
    if (!seen.has(key)) {
      seen.add(key)
      console.log(`source ${key}`)
    }
    latest = from
    socket.send(message, from.port, from.address)
  })
  if (Number(options.tick) > 0) {
    setInterval(() => {
      if (latest) socket.send(Buffer.from('tick'), latest.port, latest.address)
    }, Number(options.tick))
  }
  socket.bind(Number(options.echo), () => console.log('ready'))
} else {
  const started = Date.now()
  const end = started + Number(options.seconds) * 1000
  let sent = 0
  let received = 0
  let lastHeard = started
  let longestGap = 0
  const heardAt = []
  socket.on('message', () => {
    const now = Date.now()
    received += 1
    heardAt.push(now)
    longestGap = Math.max(longestGap, now - lastHeard)
    lastHeard = now
  })
  socket.on('error', () => {}) // an ICMP report concerns one datagram
  const timer = setInterval(() => {
    const now = Date.now()
    if (now >= end) {
      clearInterval(timer)
      longestGap = Math.max(longestGap, now - lastHeard)
      console.log(JSON.stringify({
        sent,
        received,
        longest_gap_ms: longestGap,
        received_last_second: heardAt.filter((t) => t >= now - 1000).length
      }))
      socket.close()
      return
    }
    socket.send(Buffer.from(`P${sent}`), Number(options.port), options.host, () => {})
    sent += 1
  }, Number(options.interval))
}
