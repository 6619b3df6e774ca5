// Loads a .glb with three.js's GLTFLoader, as the web app does, and prints
// what it found as one JSON object: the names of the joints of its skinned
// meshes, the names of every node, and each animation clip with its length
// and its tracks (name, key times, values). Exit status 0 when it loaded,
// 1 when the loader refused the file, 2 when it cannot be read.
//
// Usage: node Tests/Tools/load-glb.mjs <file>
import { readFileSync } from 'node:fs';

import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const file = process.argv[2];
if (!file) {
  console.error('usage: node load-glb.mjs <file>');
  process.exit(2);
}

let bytes;
try {
  bytes = readFileSync(file);
} catch (error) {
  console.error(`${file}: cannot read: ${error.message}`);
  process.exit(2);
}
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

new GLTFLoader().parse(
  buffer,
  '',
  (gltf) => {
    const joints = [];
    const nodes = [];
    gltf.scene.traverse((object) => {
      nodes.push(object.name);
      if (object.isSkinnedMesh) {
        for (const bone of object.skeleton.bones) joints.push(bone.name);
      }
    });
    const animations = gltf.animations.map((clip) => ({
      name: clip.name,
      duration: clip.duration,
      tracks: clip.tracks.map((track) => ({
        name: track.name,
        times: Array.from(track.times),
        values: Array.from(track.values),
      })),
    }));
    console.log(JSON.stringify({ joints, nodes, animations }));
  },
  (error) => {
    console.error(`${file}: GLTFLoader refused it: ${error}`);
    process.exit(1);
  },
);
