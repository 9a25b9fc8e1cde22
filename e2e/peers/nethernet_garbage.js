// Datagrams that a NetherNet discovery port must drop without a word: random bytes of several
// lengths (shorter than a checksum, one block, a few blocks), and well-formed signals (a Request
// and a CONNECTREQUEST to --host-id) whose checksum has one byte changed. Sends them to
// --target:7551 from one socket and counts what comes back within --wait ms. Prints ONE JSON line
// {sent, replies}; exits 0.
'use strict'
const crypto = require('node:crypto')
const dgram = require('node:dgram')
const modules = require('./modules')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), {
  target: '192.168.50.1', 'host-id': '0', 'network-id': '4343', wait: '1500', bind: ''
})

const { createPacketData, prepareSecurePacket } = modules.nethernetPart('util')
const { PACKET_TYPE, createSerializer } = modules.nethernetPart('transforms/serializer')
const serializer = createSerializer()
const sender = BigInt(options['network-id'])

function forged (packet) {
  const bytes = prepareSecurePacket(serializer, packet)
  bytes[5] ^= 0x40 // inside the 32-byte checksum
  return bytes
}
const datagrams = [
  ...[1, 31, 32, 48, 64, 300, 1400].map((n) => crypto.randomBytes(n)),
  forged(createPacketData('discovery_request', PACKET_TYPE.DISCOVERY_REQUEST, sender)),
  forged(createPacketData('discovery_message', PACKET_TYPE.DISCOVERY_MESSAGE, sender, {
    recipient_id: BigInt(options['host-id']),
    data: 'CONNECTREQUEST 12345 v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n'
  }))
]

const socket = dgram.createSocket('udp4')
let replies = 0
socket.on('message', () => { replies += 1 })
socket.bind(options.bind ? { address: options.bind } : {}, async () => {
  for (const datagram of datagrams) {
    await new Promise((resolve) => socket.send(datagram, 7551, options.target, resolve))
  }
  setTimeout(() => {
    console.log(JSON.stringify({ sent: datagrams.length, replies }))
    socket.close()
  }, Number(options.wait))
})
