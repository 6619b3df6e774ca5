// Builds the glb fixtures in Tests/Data/Glb the way the web app sends them:
// three.js scenes exported with GLTFExporter in binary form.
//
//   character.glb  a skinned character (root > hips > spine > head, two legs)
//                  with a material, one animation clip, and the character
//                  extras on the root joint (three.js exports userData as
//                  "extras")
//   character-posed.glb
//                  the character bound at rest, its vertices blended between
//                  two bones, then posed (bones moved and rotated) before
//                  export: its nodes hold the pose, its inverse bind
//                  matrices the rest pose; no animation
//   character-quantized.glb
//                  character.glb quantised by an independent producer
//                  (the gltf-transform command line): integer vertex data,
//                  the dequantisation folded into the inverse bind matrices
//   character-meshopt.glb
//                  character.glb quantised and compressed with meshoptimizer's
//                  codecs by the same producer
//   character-draco.glb
//                  character.glb compressed with Draco by the same producer
//   animation.glb  the same skeleton and clip, no mesh
//   gear.glb       a static, unskinned mesh with a material
//
// Run: npm ci --prefix Tests/Tools && node Tests/Tools/make-fixtures.mjs
import { spawnSync } from 'node:child_process';
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as THREE from 'three';
import { GLTFExporter } from 'three/addons/exporters/GLTFExporter.js';

const toolsDir = dirname(fileURLToPath(import.meta.url));
const outputDir = join(toolsDir, '..', 'Data', 'Glb');

// Node has Blob but not FileReader; the exporter only reads blobs back as
// array buffers, through the onloadend callback.
if (typeof globalThis.FileReader === 'undefined') {
  globalThis.FileReader = class FileReader {
    result = null;
    onload = null;
    onloadend = null;

    readAsArrayBuffer(blob) {
      blob.arrayBuffer().then((buffer) => {
        this.result = buffer;
        this.onload?.({ target: this });
        this.onloadend?.({ target: this });
      });
    }
  };
}

// What the web app attaches to a character it sends.
const characterExtras = {
  halvern: {
    schema: 1,
    characterId: 'c-7f3a91',
    name: 'Wren',
    bodyType: 'slim',
    height: 1.72,
    palette: { skin: '#c68642', hair: '#2b1d0e', eyes: '#3a6b35' },
    outfit: ['tunic', 'boots'],
  },
};

function makeBone(name, x, y, z) {
  const bone = new THREE.Bone();
  bone.name = name;
  bone.position.set(x, y, z);
  return bone;
}

// root (on the ground) > hips > spine > head, and hips > leftLeg, rightLeg.
function makeSkeletonBones() {
  const root = makeBone('root', 0, 0, 0);
  const hips = makeBone('hips', 0, 1.0, 0);
  const spine = makeBone('spine', 0, 0.35, 0);
  const head = makeBone('head', 0, 0.4, 0);
  const leftLeg = makeBone('leftLeg', 0.15, -0.5, 0);
  const rightLeg = makeBone('rightLeg', -0.15, -0.5, 0);
  root.add(hips);
  hips.add(spine, leftLeg, rightLeg);
  spine.add(head);
  return { root, hips, spine, head, leftLeg, rightLeg };
}

// A short clip that moves the hips and bends the spine: enough to give the
// file real animation samplers and channels.
function makeClip() {
  const times = [0, 0.5, 1];
  const bend = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(1, 0, 0), 0.3);
  const hipsTrack = new THREE.VectorKeyframeTrack('hips.position', times, [0, 1.0, 0, 0, 0.95, 0, 0, 1.0, 0]);
  const spineTrack = new THREE.QuaternionKeyframeTrack('spine.quaternion', times, [
    0, 0, 0, 1, bend.x, bend.y, bend.z, bend.w, 0, 0, 0, 1,
  ]);
  return new THREE.AnimationClip('Bow', 1, [hipsTrack, spineTrack]);
}

// Each vertex follows one bone, chosen by its height above the ground.
function boneIndexForVertex(x, y, boneIndex) {
  if (y < 0.75) return x >= 0 ? boneIndex.leftLeg : boneIndex.rightLeg;
  if (y < 1.35) return boneIndex.hips;
  if (y < 1.75) return boneIndex.spine;
  return boneIndex.head;
}

// Each vertex of a blended character also follows its bone's parent a little.
const parentBone = { hips: 'root', spine: 'hips', head: 'spine', leftLeg: 'hips', rightLeg: 'hips' };

function skinOf(x, y, boneIndex, blended) {
  const bone = boneIndexForVertex(x, y, boneIndex);
  if (!blended) return { indices: [bone, 0, 0, 0], weights: [1, 0, 0, 0] };
  const name = Object.keys(boneIndex).find((key) => boneIndex[key] === bone);
  return { indices: [bone, boneIndex[parentBone[name]], 0, 0], weights: [0.7, 0.3, 0, 0] };
}

// Moves the bones of a bound character away from its rest pose.
function pose(bones) {
  bones.hips.position.set(0.1, 0.9, 0.05);
  bones.spine.rotation.set(0.4, 0, 0.2);
  bones.head.rotation.set(0, 0.7, 0);
  bones.leftLeg.rotation.set(0, 0, 0.3);
  bones.rightLeg.rotation.set(-0.5, 0, 0);
  bones.rightLeg.scale.set(1, 1.2, 1);
}

function makeCharacter({ posed = false } = {}) {
  const bones = makeSkeletonBones();
  const boneList = [bones.root, bones.hips, bones.spine, bones.head, bones.leftLeg, bones.rightLeg];
  const boneIndex = Object.fromEntries(boneList.map((bone, index) => [bone.name, index]));

  const geometry = new THREE.BoxGeometry(0.5, 2, 0.3, 1, 4, 1);
  geometry.translate(0, 1, 0);
  const position = geometry.attributes.position;
  const skinIndices = [];
  const skinWeights = [];
  for (let i = 0; i < position.count; i++) {
    const skin = skinOf(position.getX(i), position.getY(i), boneIndex, posed);
    skinIndices.push(...skin.indices);
    skinWeights.push(...skin.weights);
  }
  geometry.setAttribute('skinIndex', new THREE.Uint16BufferAttribute(skinIndices, 4));
  geometry.setAttribute('skinWeight', new THREE.Float32BufferAttribute(skinWeights, 4));

  const material = new THREE.MeshStandardMaterial({ name: 'WrenSkin', color: 0xc68642, roughness: 0.8 });
  const mesh = new THREE.SkinnedMesh(geometry, material);
  mesh.name = 'Wren';
  mesh.add(bones.root);
  mesh.bind(new THREE.Skeleton(boneList));
  bones.root.userData = characterExtras;
  if (posed) pose(bones);

  const scene = new THREE.Scene();
  scene.add(mesh);
  return scene;
}

function makeAnimationOnly() {
  const bones = makeSkeletonBones();
  const scene = new THREE.Scene();
  scene.add(bones.root);
  return scene;
}

function makeGear() {
  const geometry = new THREE.CylinderGeometry(0.4, 0.4, 0.05, 12);
  geometry.rotateX(Math.PI / 2);
  const material = new THREE.MeshStandardMaterial({ name: 'ShieldSteel', color: 0x8899aa, metalness: 0.7, roughness: 0.35 });
  const mesh = new THREE.Mesh(geometry, material);
  mesh.name = 'Shield';
  const scene = new THREE.Scene();
  scene.add(mesh);
  return scene;
}

async function exportGlb(scene, animations, fileName) {
  const exporter = new GLTFExporter();
  const glb = await exporter.parseAsync(scene, { binary: true, animations });
  const file = join(outputDir, fileName);
  writeFileSync(file, new Uint8Array(glb));
  console.log(`${file}: ${glb.byteLength} bytes`);
}

// Rewrites a fixture with one of the gltf-transform command line's commands.
function transformGlb(command, fromName, toName) {
  const cli = join(toolsDir, 'node_modules', '.bin', 'gltf-transform');
  const from = join(outputDir, fromName);
  const to = join(outputDir, toName);
  const run = spawnSync(cli, [command, from, to], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`gltf-transform ${command} failed: ${run.stderr}`);
  console.log(`${to}: gltf-transform ${command} of ${fromName}`);
}

mkdirSync(outputDir, { recursive: true });
await exportGlb(makeCharacter(), [makeClip()], 'character.glb');
await exportGlb(makeCharacter({ posed: true }), [], 'character-posed.glb');
await exportGlb(makeAnimationOnly(), [makeClip()], 'animation.glb');
await exportGlb(makeGear(), [], 'gear.glb');
transformGlb('quantize', 'character.glb', 'character-quantized.glb');
transformGlb('meshopt', 'character.glb', 'character-meshopt.glb');
transformGlb('draco', 'character.glb', 'character-draco.glb');
