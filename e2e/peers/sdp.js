// SDP lines that the NetherNet join tests look at: the DTLS fingerprint and identity lines (which a
// relay must pass byte for byte) and the ICE candidates (which it rewrites).
'use strict'
const crypto = require('node:crypto')

const lines = (sdp) => String(sdp).split(/\r?\n/)

// The a=fingerprint lines, in order.
const fingerprintLines = (sdp) => lines(sdp).filter((l) => l.startsWith('a=fingerprint:'))

// The a=identity line, or null.
const identityLine = (sdp) => lines(sdp).find((l) => l.startsWith('a=identity:')) ?? null

// SHA-256 (hex) of the fingerprint lines and the identity line, joined by "\n": one figure that
// both ends print, so that a changed byte in any of them shows.
function keyLinesHash (sdp) {
  const key = [...fingerprintLines(sdp), identityLine(sdp) ?? '']
  return crypto.createHash('sha256').update(key.join('\n')).digest('hex')
}

// "ip:port" of a candidate text (with or without "a="): `candidate:<f> <c> udp <prio> <ip> <port> typ ...`.
function candidateAddress (text) {
  const fields = text.replace(/^a=/, '').split(' ')
  return fields.length >= 6 ? `${fields[4]}:${fields[5]}` : null
}

// "ip:port" of every a=candidate line.
const candidates = (sdp) => lines(sdp).filter((l) => l.startsWith('a=candidate:')).map(candidateAddress)

// The SDP (or one candidate text) with the address of each candidate replaced by `address`, ports kept.
function replaceCandidateAddresses (text, address) {
  return String(text).replace(/^((?:a=)?candidate:\S+ \d+ \S+ \d+ )(\S+)( \d+ typ )/gm, `$1${address}$3`)
}

// The SDP without its a=candidate and a=end-of-candidates lines.
const withoutCandidates = (sdp) =>
  String(sdp).split(/(?<=\n)/).filter((l) => !/^a=(candidate:|end-of-candidates)/.test(l)).join('')

// The SDP without the candidates that name another address than `address` (a single candidate
// text becomes '' when it does).
function onlyCandidatesAt (text, address) {
  const kept = (line) => !/^(a=)?candidate:/.test(line) || candidateAddress(line.trim())?.startsWith(`${address}:`)
  return String(text).split(/(?<=\n)/).filter(kept).join('')
}

module.exports = { withoutCandidates, onlyCandidatesAt, fingerprintLines, identityLine, keyLinesHash, candidateAddress, candidates, replaceCandidateAddresses }
