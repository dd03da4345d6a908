// Times manifold-3d on the sphere pair written by BM_ExactBooleanPeerMeshes:
// building both solids, then their union (evaluated by asking for its
// triangle count); three runs and their medians. Arguments: folder, n.
import fs from 'node:fs';
import Module from 'manifold-3d';

const [dir, n] = process.argv.slice(2);
const wasm = await Module();
wasm.setup();
const { Manifold, Mesh } = wasm;

function load(name) {
  const buf = fs.readFileSync(`${dir}/${name}_${n}.bin`);
  const head = new Uint32Array(buf.buffer, buf.byteOffset, 2);
  const [points, tris] = [head[0], head[1]];
  const xyz = new Float32Array(buf.buffer.slice(buf.byteOffset + 8, buf.byteOffset + 8 + points * 12));
  const idx = new Uint32Array(buf.buffer.slice(buf.byteOffset + 8 + points * 12,
                                               buf.byteOffset + 8 + points * 12 + tris * 12));
  return new Mesh({ numProp: 3, vertProperties: xyz, triVerts: idx });
}

const meshes = [load('sphere_a'), load('sphere_b')];
const median = (v) => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
const build = [], cut = [];
let triangles = 0;
for (let run = 0; run < 3; ++run) {
  const t0 = performance.now();
  const a = new Manifold(meshes[0]);
  const b = new Manifold(meshes[1]);
  const t1 = performance.now();
  const u = a.add(b);
  triangles = u.numTri();
  const t2 = performance.now();
  build.push(t1 - t0);
  cut.push(t2 - t1);
  u.delete(); a.delete(); b.delete();
}
console.log(`manifold-3d n=${n}: build both ${median(build).toFixed(0)} ms, union ${median(cut).toFixed(0)} ms ` +
            `(${triangles} triangles; runs build ${build.map((x) => x.toFixed(0))}, union ${cut.map((x) => x.toFixed(0))})`);
