// "--name value" command-line options into an object; every option needs a value.
'use strict'

module.exports = function parseArgs (argv, defaults) {
  const options = { ...defaults }
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i]
    if (!name.startsWith('--') || i + 1 >= argv.length) {
      throw new Error(`bad option ${name}`)
    }
    options[name.slice(2)] = argv[i + 1]
  }
  return options
}
