// A LAN device that floods the pc's NetherNet discovery port with join signals from one socket:
// a discovery Request first (the pc's Response names its network id), then --orphans CANDIDATEADDs
// whose connection has no offer, then --offers CONNECTREQUESTs, each with a new connection id, as
// plain Messages, as fast as the socket takes them. Counts what comes back until --wait ms after
// the last: CONNECTERRORs by code and CONNECTRESPONSEs.
// Prints ONE JSON line {host_id, offers, orphans, responses, errors: {code: count}, send_ms}; exits 0.
'use strict'
const dgram = require('node:dgram')
const parseArgs = require('./args')
const { REQUEST, MESSAGE, seal, open, read, header, messagePlain } = require('./retail_discovery')

const options = parseArgs(process.argv.slice(2), {
  target: '192.168.50.1', 'network-id': '4242', offers: '200', orphans: '100', wait: '4000'
})
const sender = BigInt(options['network-id'])
const OFFER = 'v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n' +
  'a=fingerprint:sha-256 AA:BB\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n' +
  'c=IN IP4 0.0.0.0\r\na=ice-ufrag:flood\r\na=ice-pwd:floodfloodfloodflood00\r\n' +
  'a=setup:actpass\r\na=mid:0\r\n'
const CANDIDATE = 'candidate:1 1 udp 2130706431 192.168.50.12 50000 typ host generation 0'

const report = { host_id: null, offers: 0, orphans: 0, responses: 0, errors: {}, send_ms: null }
const socket = dgram.createSocket('udp4')
let hostId = null
let gotHost
const hostKnown = new Promise((resolve) => { gotHost = resolve })

socket.on('message', (datagram) => {
  const plain = open(datagram)
  const packet = plain && read(plain)
  if (!packet) return
  if (packet.id === 1 && hostId === null) {
    hostId = packet.sender
    gotHost()
  }
  if (packet.id !== MESSAGE) return
  const [type, , code] = packet.text.split(' ')
  if (type === 'CONNECTRESPONSE') report.responses++
  if (type === 'CONNECTERROR') report.errors[code] = (report.errors[code] || 0) + 1
})

const send = (plain) => new Promise((resolve) => socket.send(seal(plain), 7551, options.target, resolve))

socket.bind(async () => {
  for (let tries = 0; tries < 5 && hostId === null; tries++) {
    await send(header(REQUEST, sender, 0))
    await Promise.race([hostKnown, new Promise((resolve) => setTimeout(resolve, 1000))])
  }
  if (hostId === null) return finish()
  report.host_id = hostId.toString()
  const started = Date.now()
  let connection = 1000000n
  for (let i = 0; i < Number(options.orphans); i++) {
    await send(messagePlain(sender, hostId, `CANDIDATEADD ${connection++} ${CANDIDATE}`))
    report.orphans++
  }
  for (let i = 0; i < Number(options.offers); i++) {
    await send(messagePlain(sender, hostId, `CONNECTREQUEST ${connection++} ${OFFER}`))
    report.offers++
  }
  report.send_ms = Date.now() - started
  setTimeout(finish, Number(options.wait))
})

function finish () {
  console.log(JSON.stringify(report))
  socket.close()
}
