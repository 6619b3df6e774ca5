// Checks a .glb (or .gltf) file with the glTF validator and prints a summary
// of its report. Exit status: 0 when the report has no errors, 1 when it has,
// 2 when the file cannot be read or the validator cannot parse it at all.
//
// Usage: node Tests/Tools/validate-glb.mjs <file>
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

import validator from 'gltf-validator';

const file = process.argv[2];
if (!file) {
  console.error('usage: node validate-glb.mjs <file>');
  process.exit(2);
}

let bytes;
try {
  bytes = new Uint8Array(readFileSync(file));
} catch (error) {
  console.error(`${file}: cannot read: ${error.message}`);
  process.exit(2);
}

let report;
try {
  report = await validator.validateBytes(bytes, { uri: basename(file), maxIssues: 0, writeTimestamp: false });
} catch (error) {
  console.error(`${file}: the validator could not parse it: ${error}`);
  process.exit(2);
}

const { numErrors, numWarnings, numInfos, numHints, messages } = report.issues;
console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos, ${numHints} hints`);
const severityNames = ['error', 'warning', 'info', 'hint'];
for (const message of messages) {
  const severity = severityNames[message.severity] ?? `severity ${message.severity}`;
  const where = message.pointer ?? (message.offset !== undefined ? `byte ${message.offset}` : '');
  console.log(`  ${severity} ${message.code} ${where}: ${message.message}`);
}
process.exit(numErrors > 0 ? 1 : 0);
