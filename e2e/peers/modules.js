// The npm peers, loaded from the repository's peers/node_modules by absolute path.
'use strict'
const path = require('path')

const nodeModules = path.resolve(__dirname, '..', '..', 'peers', 'node_modules')

module.exports = {
  bedrock: () => require(path.join(nodeModules, 'bedrock-protocol')),
  serverUtil: () => require(path.join(nodeModules, 'minecraft-server-util')),
  nethernet: () => require(path.join(nodeModules, 'nethernet'))
}
