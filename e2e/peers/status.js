// Asks a Bedrock server for its status with minecraft-server-util and prints it as JSON.
// Usage: node status.js HOST PORT TIMEOUT_MS
'use strict';
const util = require('./modules').serverUtil();

const [host, port, timeout] = process.argv.slice(2);
util.statusBedrock(host, Number(port), { enableSRV: false, timeout: Number(timeout) })
  .then((status) => {
    console.log(JSON.stringify(status, (_, value) => (typeof value === "bigint" ? value.toString() : value)));
    process.exit(0);
  })
  .catch((error) => {
    console.error(`status failed: ${error}`);
    process.exit(1);
  });
