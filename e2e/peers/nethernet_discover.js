// NetherNet LAN discovery as a console on the newer transport does it: the `nethernet`
// package's Client sends an encrypted discovery Request to UDP 7551 (broadcast by default)
// and repeats it every 2 s; the first Response ends the run. Prints one JSON line,
//   {"from": "ip:port", "sender_id": "<u64>", "ms": n, "hex": "...", "server_data": {...}}
// with the Response's ServerData hex and its decoding (versions 4, 6 and 7), or
// {"timeout": true}; exits 0 on a Response, 2 on a timeout. "ms" runs from the latest Request.
// With --count N it sends the next Request as soon as a Response comes, until N came, and
// adds the median and the fastest round trip (the first Response is the one described).
// --bind ADDRESS sends from that local address.
'use strict'
const modules = require('./modules')
const parseArgs = require('./args')

const options = parseArgs(process.argv.slice(2), {
  target: '255.255.255.255', // where the Requests go (a unicast address works too)
  timeout: '3000', // ms until the first Response
  'network-id': '4242', // this console's network id
  count: '1', // Responses to wait for, one Request after the other
  bind: '' // the local address to send from; empty: the system picks it
})

if (options.bind) {
  // The Client makes its socket with dgram.createSocket and binds it without an address.
  const dgram = require('node:dgram')
  const createSocket = dgram.createSocket
  dgram.createSocket = (...args) => {
    const socket = createSocket(...args)
    const bind = socket.bind.bind(socket)
    socket.bind = (callback) => bind({ address: options.bind }, callback)
    return socket
  }
}

// ServerData readers, after the layouts of versions 4, 6 and 7.
function reader (bytes) {
  let at = 0
  const need = (n) => {
    if (at + n > bytes.length) throw new Error(`ServerData ends at byte ${bytes.length}`)
  }
  const r = {
    u8 () { need(1); return bytes[at++] },
    bool () { return r.u8() !== 0 },
    i32 () { need(4); const v = bytes.readInt32LE(at); at += 4; return v },
    varuint () {
      let value = 0
      for (let shift = 0; shift < 35; shift += 7) {
        const b = r.u8()
        value += (b & 0x7f) * 2 ** shift
        if ((b & 0x80) === 0) return value
      }
      throw new Error('varint too long')
    },
    zigzag () { const u = r.varuint(); return (u % 2 === 0) ? u / 2 : -(u + 1) / 2 },
    text (length) { need(length); const t = bytes.toString('utf8', at, at + length); at += length; return t },
    str () { return r.text(r.varuint()) },
    str8 () { return r.text(r.u8()) },
    rest () { return bytes.length - at }
  }
  return r
}

function decodeServerData (bytes) {
  const r = reader(bytes)
  const version = r.u8()
  const d = { version }
  if (version === 7) {
    Object.assign(d, { server_name: r.str(), protocol: r.zigzag(), game_version: r.str(), level_name: r.str() })
    Object.assign(d, { players: r.zigzag(), max_players: r.zigzag(), game_type: r.zigzag() })
    Object.assign(d, { editor: r.bool(), hardcore: r.bool(), accepts_online_auth: r.bool() })
    Object.assign(d, { accepts_self_signed_auth: r.bool(), nonce: r.str(), connection_type: r.zigzag() })
  } else if (version === 6) {
    Object.assign(d, { server_name: r.str(), level_name: r.str(), game_type: r.zigzag() })
    Object.assign(d, { players: r.i32(), max_players: r.i32(), editor: r.bool(), hardcore: r.bool() })
    Object.assign(d, { accepts_online_auth: r.bool(), accepts_self_signed_auth: r.bool(), nonce: r.str() })
    Object.assign(d, { transport_layer: r.zigzag(), connection_type: r.zigzag() })
  } else if (version === 4) {
    Object.assign(d, { server_name: r.str8(), level_name: r.str8(), game_type: r.u8() >> 1 })
    Object.assign(d, { players: r.i32(), max_players: r.i32(), editor: r.bool(), hardcore: r.bool() })
    if (r.rest() > 0) Object.assign(d, { transport_layer: r.u8() >> 1, connection_type: r.u8() >> 1 })
  } else {
    throw new Error(`ServerData version ${version} is not supported`)
  }
  d.unread_bytes = r.rest()
  return d
}

const { Client } = modules.nethernet()
// The round trip runs from the latest Request to the Response, as the RakNet one does.
let sentAt = process.hrtime.bigint()
const sendRequest = Client.prototype.sendDiscoveryRequest
Client.prototype.sendDiscoveryRequest = function () {
  sentAt = process.hrtime.bigint()
  return sendRequest.call(this)
}
const client = new Client(0n, options.target, { networkId: BigInt(options['network-id']) })

const count = Number(options.count)
const times = [] // ms per round trip
let first = null
let timer
function armTimer () {
  clearTimeout(timer)
  timer = setTimeout(() => {
    if (first) report() // a later Request went unanswered: report what came back
    console.log(JSON.stringify({ timeout: true }))
    client.close()
    process.exit(2)
  }, Number(options.timeout))
}
armTimer()

function report () {
  const sorted = [...times].sort((a, b) => a - b)
  const result = { ...first, ms: times[0] }
  if (count > 1) {
    result.ms_median = sorted[Math.floor(sorted.length / 2)]
    result.ms_min = sorted[0]
    result.replies = times.length
  }
  console.log(JSON.stringify(result))
  client.close()
  process.exit(0)
}

client.on('pong', (params) => {
  times.push(Number(process.hrtime.bigint() - sentAt) / 1e6)
  if (!first) {
    const senderId = BigInt(params.sender_id)
    const rinfo = client.addresses.get(senderId)
    first = { from: rinfo ? `${rinfo.address}:${rinfo.port}` : null, sender_id: senderId.toString(), hex: params.data }
    try {
      first.server_data = decodeServerData(Buffer.from(params.data, 'hex'))
    } catch (err) {
      first.server_data_error = err.message
    }
  }
  if (times.length >= count) {
    clearTimeout(timer)
    report()
    return
  }
  armTimer()
  client.ping()
})
