// Discovery signalling as retail consoles and hosts do it, under the `nethernet` package (which
// only sends plain Messages): install() makes the next UDP sockets the process creates speak the
// retail way. Everything sent carries the reliable flag 1; each Message goes inside a Reliable
// packet (id 3: recipient, nonce, sequence, then the whole Message plaintext) re-sent every
// resendMs until its Ack (id 4) comes; every Reliable received is acknowledged to its source,
// copy by copy, and its Message handed to the package once. Declared lengths as retail writes
// them: the outer u16 capped at 1172, a Message's u32 at 1140, the whole text after them.
// Written here with node's crypto from the protocol notes; nothing of it is tesk's code.
'use strict'
const crypto = require('node:crypto')
const dgram = require('node:dgram')

const KEY = crypto.createHash('sha256').update(Buffer.from([0xef, 0xbe, 0xad, 0xde, 0, 0, 0, 0])).digest()
const REQUEST = 0
const MESSAGE = 2
const RELIABLE = 3
const ACK = 4

function seal (plain) {
  const checksum = crypto.createHmac('sha256', KEY).update(plain).digest()
  const cipher = crypto.createCipheriv('aes-256-ecb', KEY, null)
  return Buffer.concat([checksum, cipher.update(plain), cipher.final()])
}

function open (datagram) {
  if (datagram.length < 48) return null
  try {
    const decipher = crypto.createDecipheriv('aes-256-ecb', KEY, null)
    const plain = Buffer.concat([decipher.update(datagram.subarray(32)), decipher.final()])
    const checksum = crypto.createHmac('sha256', KEY).update(plain).digest()
    return checksum.equals(datagram.subarray(0, 32)) ? plain : null
  } catch {
    return null
  }
}

function header (id, sender, bodyLength) {
  const out = Buffer.alloc(20)
  out.writeUInt16LE(Math.min(20 + bodyLength, 1172), 0)
  out.writeUInt16LE(id, 2)
  out.writeBigUInt64LE(BigInt(sender), 4)
  out[12] = 1 // the reliable flag
  return out
}

function messagePlain (sender, recipient, text) {
  const data = Buffer.from(text, 'utf8')
  const body = Buffer.alloc(12)
  body.writeBigUInt64LE(BigInt(recipient), 0)
  body.writeUInt32LE(Math.min(data.length, 1140), 8)
  return Buffer.concat([header(MESSAGE, sender, 12 + data.length), body, data])
}

function delivery (recipient, nonce, sequence) {
  const out = Buffer.alloc(24)
  out.writeBigUInt64LE(BigInt(recipient), 0)
  out.writeBigUInt64LE(BigInt(nonce), 8)
  out.writeBigUInt64LE(BigInt(sequence), 16)
  return out
}

// A plaintext's parts; the lengths are never trusted, the text runs to the end.
function read (plain) {
  if (plain.length < 20) return null
  const packet = { id: plain.readUInt16LE(2), sender: plain.readBigUInt64LE(4), plain }
  const body = plain.subarray(20)
  if (packet.id === MESSAGE && body.length >= 12) {
    packet.recipient = body.readBigUInt64LE(0)
    packet.text = body.subarray(12).toString('utf8')
  } else if ((packet.id === RELIABLE || packet.id === ACK) && body.length >= 24) {
    packet.recipient = body.readBigUInt64LE(0)
    packet.nonce = body.readBigUInt64LE(8)
    packet.sequence = body.readBigUInt64LE(16)
    if (packet.id === RELIABLE) {
      packet.inner = read(body.subarray(24))
      if (!packet.inner || packet.inner.id !== MESSAGE) return null
    }
  } else if (packet.id === RELIABLE || packet.id === ACK || (packet.id === MESSAGE)) {
    return null
  }
  return packet
}

// What the wrapped sockets did, for the stand-ins' reports.
const counts = {
  reliable_sent: 0, // Reliable packets, first copies
  resent: 0, // their re-sends
  acks_received: 0, // Acks that matched a waiting Reliable
  acks_sent: 0, // one per Reliable copy received
  reliable_received: 0, // Reliable packets handed on (first copies)
  duplicates_received: 0, // further copies, acknowledged and dropped
  plain_received: 0, // plain Messages (not the retail way)
  flag_zero_received: 0 // packets received with the reliable flag 0
}

function wrap (socket, options) {
  const nonce = BigInt('0x' + crypto.randomBytes(8).toString('hex'))
  let sequence = 0n
  const waiting = new Map() // sequence -> timer
  const seen = new Map() // "sender nonce sequence" -> time
  const rawSend = socket.send.bind(socket)

  const sendPlain = (plain, port, address) => rawSend(seal(plain), port, address)

  socket.send = (buffer, port, address, callback) => {
    const plain = open(buffer)
    const packet = plain && read(plain)
    if (!packet) return rawSend(buffer, port, address, callback)
    if (packet.id === MESSAGE) {
      sequence += 1n
      const seq = sequence
      const inner = messagePlain(packet.sender, packet.recipient, packet.text)
      const reliable = Buffer.concat([header(RELIABLE, packet.sender, 24 + inner.length),
        delivery(packet.recipient, nonce, seq), inner])
      counts.reliable_sent++
      sendPlain(reliable, port, address)
      let tries = 1
      const timer = setInterval(() => {
        if (++tries > options.tries) return stop(seq)
        counts.resent++
        try { sendPlain(reliable, port, address) } catch { stop(seq) }
      }, options.resendMs)
      waiting.set(seq, timer)
      if (callback) callback(null)
      return
    }
    // Requests and Responses: the same packet with the flag set.
    const flagged = Buffer.from(plain)
    flagged[12] = 1
    return sendPlain(flagged, port, address, callback)
  }
  const stop = (seq) => {
    clearInterval(waiting.get(seq))
    waiting.delete(seq)
  }
  socket.on('close', () => { for (const seq of [...waiting.keys()]) stop(seq) })

  // Incoming: Acks stop re-sends, Reliables are acknowledged and unwrapped once.
  const rawOn = socket.on.bind(socket)
  socket.on = (event, listener) => {
    if (event !== 'message') return rawOn(event, listener)
    return rawOn('message', (buffer, rinfo) => {
      const plain = open(buffer)
      const packet = plain && read(plain)
      if (!packet) return listener(buffer, rinfo)
      if (plain[12] !== 1) counts.flag_zero_received++
      if (packet.id === ACK) {
        if (packet.nonce === nonce && waiting.has(packet.sequence)) {
          counts.acks_received++
          if (options.say) options.say(`retail ack ${packet.sequence}`)
          stop(packet.sequence)
        }
        return
      }
      if (packet.id === MESSAGE) {
        counts.plain_received++
        const whole = Buffer.from(plain) // as above: the real length declared
        whole.writeUInt32LE(whole.length - 32, 28)
        return listener(seal(whole), rinfo)
      }
      if (packet.id !== RELIABLE) return listener(buffer, rinfo)
      if (packet.inner.sender !== packet.sender || packet.inner.recipient !== packet.recipient) return
      counts.acks_sent++
      sendPlain(Buffer.concat([header(ACK, packet.recipient, 24),
        delivery(packet.sender, packet.nonce, packet.sequence)]), rinfo.port, rinfo.address)
      const key = `${packet.sender} ${packet.nonce} ${packet.sequence}`
      const now = Date.now()
      for (const [old, at] of seen) if (now - at > 15000) seen.delete(old)
      if (seen.has(key)) {
        counts.duplicates_received++
        return
      }
      seen.set(key, now)
      counts.reliable_received++
      if (options.say) options.say(`retail reliable ${packet.sequence} ${packet.inner.text.split(' ')[0]}`)
      // The package reads plain Messages, by their declared lengths: the inner one, with its
      // real length declared, so that a long text arrives whole.
      const inner = Buffer.from(packet.inner.plain)
      inner.writeUInt32LE(inner.length - 32, 28)
      listener(seal(inner), rinfo)
    })
  }
  return socket
}

// From now on, every UDP socket created in this process speaks the retail way.
function install (options = {}) {
  const settings = { resendMs: 500, tries: 40, ...options }
  const createSocket = dgram.createSocket
  dgram.createSocket = (...args) => wrap(createSocket(...args), settings)
  return counts
}

module.exports = { install, counts, REQUEST, MESSAGE, seal, open, read, header, messagePlain }
