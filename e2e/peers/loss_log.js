// What the lossy network did (e2e/lib/loss.sh): reads the nflog captures that tcpdump wrote (one
// record per datagram dropped or delivered twice, its prefix naming the link and what happened) and
// prints one JSON line per datagram, in time order:
//   {t (epoch seconds), link ("console1>pc", "pc>server", ...), action ("drop"|"dup"), src, dst
//    (ip:port), bytes, what, and for NetherNet discovery packets: sender, recipient, signal,
//    connection_id}
// `what` names the datagram: a discovery packet decrypted ("Request", "Response", "Message
// CONNECTREQUEST", "Reliable CANDIDATEADD", "Ack"), else "STUN", "DTLS handshake", "DTLS data"
// (the data channels), "RakNet ping", "RakNet data", ... or "UDP". A datagram larger than the
// link's MTU goes in IP fragments, each dropped or copied on its own: `part` says which
// ("first fragment", "later fragment"); a later one is named after its first, which loss.sh
// records (action "first", not printed) whether it was dropped or not.
//   node loss_log.js [--from EPOCH] [--to EPOCH] FILE.pcap...
'use strict'
const crypto = require('node:crypto')
const fs = require('node:fs')
const discovery = require('./retail_discovery')

const KEY = crypto.createHash('sha256').update(Buffer.from([0xef, 0xbe, 0xad, 0xde, 0, 0, 0, 0])).digest()

const args = process.argv.slice(2)
let from = 0
let to = 0
const files = []
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--from') from = Number(args[++i])
  else if (args[i] === '--to') to = Number(args[++i])
  else files.push(args[i])
}

const LINKTYPE_NFLOG = 239
const NFULA_PAYLOAD = 9
const NFULA_PREFIX = 10
const DISCOVERY_PORT = 7551
const KINDS = ['Request', 'Response', 'Message', 'Reliable', 'Ack']

// pcap records: {t, data}; a record cut short at the end (tcpdump still writing) is left out.
function * records (buffer) {
  if (buffer.length < 24) return
  const magic = buffer.readUInt32LE(0)
  const nanos = magic === 0xa1b23c4d
  if (magic !== 0xa1b2c3d4 && !nanos) return
  if (buffer.readUInt32LE(20) !== LINKTYPE_NFLOG) return
  for (let at = 24; at + 16 <= buffer.length;) {
    const t = buffer.readUInt32LE(at) + buffer.readUInt32LE(at + 4) / (nanos ? 1e9 : 1e6)
    const length = buffer.readUInt32LE(at + 8)
    if (at + 16 + length > buffer.length) return
    yield { t, data: buffer.subarray(at + 16, at + 16 + length) }
    at += 16 + length
  }
}

// An nflog record's prefix and payload (its TLVs, 4-byte aligned, lengths in the writer's order).
function nflog (data) {
  const out = { prefix: '', payload: null }
  for (let at = 4; at + 4 <= data.length;) {
    const length = data.readUInt16LE(at)
    const type = data.readUInt16LE(at + 2) & 0x7fff
    if (length < 4 || at + length > data.length) break
    const value = data.subarray(at + 4, at + length)
    if (type === NFULA_PREFIX) out.prefix = value.toString('latin1').replace(/\0.*$/, '')
    if (type === NFULA_PAYLOAD) out.payload = value
    at += (length + 3) & ~3
  }
  return out
}

// The IPv4 packet in a payload: at the egress hook it still starts with the Ethernet header (whose
// first byte may look like an IPv4 one: the packet's own total length tells them apart).
const isIpv4 = (bytes) => bytes.length >= 20 && bytes[0] >> 4 === 4 && bytes.readUInt16BE(2) === bytes.length
function udp (payload) {
  if (payload && !isIpv4(payload) && payload.length >= 34 && payload.readUInt16BE(12) === 0x0800) {
    payload = payload.subarray(14)
  }
  if (!payload || payload.length < 20 || payload[0] >> 4 !== 4 || payload[9] !== 17) return null
  const header = (payload[0] & 15) * 4
  const ip = (offset) => Array.from(payload.subarray(offset, offset + 4)).join('.')
  const fragment = payload.readUInt16BE(6)
  const key = `${ip(12)}>${ip(16)}#${payload.readUInt16BE(4)}`
  if ((fragment & 0x1fff) !== 0) return { key, later: true, src: ip(12), dst: ip(16) }
  if (payload.length < header + 8) return null
  return {
    key,
    first: (fragment & 0x2000) !== 0,
    src: `${ip(12)}:${payload.readUInt16BE(header)}`,
    dst: `${ip(16)}:${payload.readUInt16BE(header + 2)}`,
    sport: payload.readUInt16BE(header),
    dport: payload.readUInt16BE(header + 2),
    length: payload.readUInt16BE(header + 4) - 8,
    data: payload.subarray(header + 8)
  }
}

function signalOf (text) {
  const [signal, connectionId] = text.split(' ', 2)
  return { signal, connection_id: connectionId }
}

// The whole 16-byte blocks of a first fragment, deciphered (the checksum needs the whole datagram;
// the blocks are independent).
function openPart (data) {
  const blocks = Math.floor((data.length - 32) / 16) * 16
  if (blocks < 32) return null
  const decipher = crypto.createDecipheriv('aes-256-ecb', KEY, null)
  decipher.setAutoPadding(false)
  return Buffer.concat([decipher.update(data.subarray(32, 32 + blocks)), decipher.final()])
}

function describe (datagram) {
  const data = datagram.data
  if (datagram.sport === DISCOVERY_PORT || datagram.dport === DISCOVERY_PORT) {
    const plain = datagram.first ? openPart(data) : discovery.open(data)
    const packet = plain && discovery.read(plain)
    if (packet) {
      const out = { what: KINDS[packet.id] ?? `packet ${packet.id}`, sender: packet.sender.toString() }
      if (packet.recipient !== undefined) out.recipient = packet.recipient.toString()
      const message = packet.id === 3 ? packet.inner : packet
      if (message?.text !== undefined) {
        Object.assign(out, signalOf(message.text))
        out.what += ` ${out.signal}`
      }
      return out
    }
  }
  if (data.length >= 20 && data.readUInt32BE(4) === 0x2112a442) return { what: 'STUN' }
  if (data.length >= 13 && data[1] === 0xfe && data[0] >= 20 && data[0] <= 25) {
    return { what: { 20: 'DTLS change cipher', 21: 'DTLS alert', 22: 'DTLS handshake', 23: 'DTLS data' }[data[0]] ?? 'DTLS' }
  }
  const raknet = { 0x01: 'ping', 0x02: 'ping', 0x1c: 'pong', 0x05: 'connect', 0x06: 'connect', 0x07: 'connect', 0x08: 'connect', 0xc0: 'ACK', 0xa0: 'NACK' }
  if (raknet[data[0]]) return { what: `RakNet ${raknet[data[0]]}` }
  if (data[0] >= 0x80 && data[0] <= 0x8f) return { what: 'RakNet data' }
  return { what: 'UDP' }
}

const events = []
const firsts = new Map() // "src>dst#ip id" -> the description of a fragmented datagram
const later = []
for (const file of files) {
  let buffer
  try { buffer = fs.readFileSync(file) } catch { continue }
  for (const record of records(buffer)) {
    const { prefix, payload } = nflog(record.data)
    const datagram = udp(payload)
    if (!datagram) continue
    const [link, action] = prefix.split(' ')
    const event = { t: Number(record.t.toFixed(6)), link, action }
    if (datagram.later) {
      if (action !== 'first' && record.t >= from && (!to || record.t <= to)) later.push({ event, datagram })
      continue
    }
    const described = {
      src: datagram.src, dst: datagram.dst, bytes: datagram.length, ...describe(datagram),
      ...(datagram.first ? { part: 'first fragment' } : {})
    }
    if (datagram.first) firsts.set(datagram.key, described)
    if (action === 'first' || record.t < from || (to && record.t > to)) continue
    events.push({ ...event, ...described })
  }
}
for (const { event, datagram } of later) {
  const first = firsts.get(datagram.key)
  events.push(first
    ? { ...event, ...first, part: 'later fragment' }
    : { ...event, src: datagram.src, dst: datagram.dst, what: 'UDP', part: 'later fragment' })
}
events.sort((a, b) => a.t - b.t)
for (const event of events) console.log(JSON.stringify(event))
