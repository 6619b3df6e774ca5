// Times three.js's GLTFLoader parse of a .glb, as the web app parses what it
// fetches from the outbox: the file is read once, then parsed the given
// number of times; prints the mean milliseconds of one parse.
//
// Usage: node Tests/Tools/time-parse.mjs <file> [runs]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const file = process.argv[2];
const runs = Number(process.argv[3] ?? 3);
if (!file || !(runs > 0)) {
  console.error('usage: node time-parse.mjs <file> [runs]');
  process.exit(2);
}
const bytes = readFileSync(file);
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const loader = new GLTFLoader();

let total = 0;
for (let run = 0; run < runs; ++run) {
  const start = performance.now();
  await new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
  total += performance.now() - start;
}
console.log((total / runs).toFixed(3));
