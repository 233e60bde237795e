#!/bin/sh
# Peak memory and time of reading OBJ files, the scene reader beside tinyobjloader (python3
# module), each in its own process pinned to the same cores:
#
#   sh scripts/bench-obj.sh [build folder]
#
# The files: one face line of 9,000,000 corners over three positions, and a grid of 500,000
# triangles with texture coordinates and normals as exporters write it.
. "$(dirname "$0")/bench-common.sh"
need_built "$BUILD/bin/zylOBJReadBench" "Build with -DZYL_BENCHMARKS=ON first."
make_out
CORES=${CORES:-2-5}
LC_ALL=C /usr/bin/python3 - "$OUT" <<'PY'
import sys
out = sys.argv[1]
with open(out + '/face.obj', 'w') as f:
    f.write('v 0 0 0\nv 1 0 0\nv 0 1 0\nf')
    f.write(' 1 2 3' * 3000000)
    f.write('\n')
n = 501
with open(out + '/grid.obj', 'w') as f:
    for j in range(n):
        for i in range(n):
            f.write('v %.6f %.6f 0.000000\n' % (i / (n - 1), j / (n - 1)))
    for j in range(n):
        for i in range(n):
            f.write('vt %.6f %.6f\n' % (i / (n - 1), j / (n - 1)))
    f.write('vn 0.000000 0.000000 1.000000\n')
    for j in range(n - 1):
        for i in range(n - 1):
            a = j * n + i + 1
            f.write('f %d/%d/1 %d/%d/1 %d/%d/1\n' % (a, a, a + 1, a + 1, a + n + 1, a + n + 1))
            f.write('f %d/%d/1 %d/%d/1 %d/%d/1\n' % (a, a, a + n + 1, a + n + 1, a + n, a + n))
PY
for name in face grid; do
    LC_ALL=C taskset -c "$CORES" "$BUILD/bin/zylOBJReadBench" "$OUT/$name.obj"
    LC_ALL=C taskset -c "$CORES" /usr/bin/python3 - "$OUT/$name.obj" <<'PY'
import resource, sys, time
import tinyobjloader
start, cpu = time.monotonic(), time.process_time()
reader = tinyobjloader.ObjReader()
config = tinyobjloader.ObjReaderConfig()
# Its triangulation of a polygon of millions of corners does not end in minutes: the polygons are
# kept as they are, and counted as the triangles they make.
config.triangulate = False
reader.ParseFromFile(sys.argv[1], config)
triangles = sum(sum(n - 2 for n in s.mesh.num_face_vertices) for s in reader.GetShapes())
print('tinyobjloader %s: %d triangles, %.2f s, %.2f s processor, peak %.0f MB' % (
    sys.argv[1], triangles, time.monotonic() - start, time.process_time() - cpu,
    resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0))
PY
done
