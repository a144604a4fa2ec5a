#!/usr/bin/env python3
"""Writes the depth model the photo and video depth benchmarks run: a vision
transformer of the size of a small monocular depth model, with random weights.

  image [1,3,560,560] (or the SIZE given, a multiple of 14)
    -> 14 x 14 patch embedding (Conv, 384 channels) + learned position embedding
    -> 12 blocks of LayerNorm, 6-head self-attention (MatMul, Softmax), LayerNorm
       and a 4x MLP with GELU, each with its residual
    -> LayerNorm, tokens back to a 40 x 40 grid
    -> a convolutional head that doubles the resolution three times and ends
       at the input size
  -> "depth" [1,1,560,560] (SIZE x SIZE), non-negative

The operators are the plain ones (MatMul, Add, Softmax, Erf, ...); ONNX Runtime
fuses them into its attention, LayerNorm and GELU kernels as it would for an
exported model. The weights come from a fixed seed, so that the file, and the
digest the benchmark's catalog lists for it, stay the same from one build to
the next.

Usage: make_bench_model.py OUTPUT.onnx [SIZE]
Prints the parameter count and writes it to OUTPUT.onnx.txt as well.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17  # LayerNormalization
INPUT_SIZE = 560
PATCH = 14
WIDTH = 384
HEADS = 6
BLOCKS = 12
MLP_RATIO = 4
GRID = INPUT_SIZE // PATCH
TOKENS = GRID * GRID


class GraphBuilder:
    def __init__(self, seed):
        self.rng = np.random.default_rng(seed)
        self.nodes = []
        self.initializers = []
        self.parameters = 0
        self.serial = 0

    def name(self, stem):
        self.serial += 1
        return f"{stem}_{self.serial}"

    def weight(self, stem, array):
        """A trained value: counted as a parameter."""
        array = np.ascontiguousarray(array, dtype=np.float32)
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(array, name))
        self.parameters += array.size
        return name

    def constant(self, stem, array, dtype):
        """A shape, axis or scalar the graph needs: not a parameter."""
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(np.array(array, dtype=dtype), name))
        return name

    def op(self, op_type, inputs, **attributes):
        output = self.name(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [output], **attributes))
        return output

    def normal(self, shape, deviation):
        return self.rng.standard_normal(shape, dtype=np.float32) * np.float32(deviation)

    def linear(self, x, inputs, outputs):
        w = self.weight("w", self.normal((inputs, outputs), 0.02))
        b = self.weight("b", np.zeros(outputs))
        return self.op("Add", [self.op("MatMul", [x, w]), b])

    def layer_norm(self, x, width):
        scale = self.weight("ln_scale", np.ones(width))
        bias = self.weight("ln_bias", np.zeros(width))
        return self.op("LayerNormalization", [x, scale, bias], axis=-1, epsilon=1e-6)

    def gelu(self, x):
        root2 = self.constant("sqrt2", np.sqrt(2.0), np.float32)
        one = self.constant("one", 1.0, np.float32)
        half = self.constant("half", 0.5, np.float32)
        erf = self.op("Erf", [self.op("Div", [x, root2])])
        return self.op("Mul", [self.op("Mul", [x, self.op("Add", [erf, one])]), half])

    def conv(self, x, inputs, outputs, kernel, stride=1, relu=True):
        fan_in = inputs * kernel * kernel
        w = self.weight("conv_w", self.normal((outputs, inputs, kernel, kernel), np.sqrt(2.0 / fan_in)))
        b = self.weight("conv_b", np.zeros(outputs))
        pad = 0 if stride == kernel else kernel // 2
        y = self.op("Conv", [x, w, b], kernel_shape=[kernel, kernel], strides=[stride, stride], pads=[pad] * 4)
        return self.op("Relu", [y]) if relu else y

    def resize_to(self, x, channels, side):
        sizes = self.constant("sizes", [1, channels, side, side], np.int64)
        return self.op("Resize", [x, "", "", sizes], mode="linear", coordinate_transformation_mode="half_pixel")

    def attention(self, x):
        head_width = WIDTH // HEADS
        qkv = self.linear(x, WIDTH, 3 * WIDTH)
        split = self.op("Reshape", [qkv, self.constant("shape", [1, TOKENS, 3, HEADS, head_width], np.int64)])
        # [3, 1, heads, tokens, head width]
        split = self.op("Transpose", [split], perm=[2, 0, 3, 1, 4])
        q, k, v = (self.op("Gather", [split, self.constant("index", i, np.int64)], axis=0) for i in range(3))
        scores = self.op("MatMul", [q, self.op("Transpose", [k], perm=[0, 1, 3, 2])])
        scores = self.op("Mul", [scores, self.constant("scale", 1.0 / np.sqrt(head_width), np.float32)])
        weights = self.op("Softmax", [scores], axis=-1)
        mixed = self.op("Transpose", [self.op("MatMul", [weights, v])], perm=[0, 2, 1, 3])
        mixed = self.op("Reshape", [mixed, self.constant("shape", [1, TOKENS, WIDTH], np.int64)])
        return self.linear(mixed, WIDTH, WIDTH)

    def block(self, x):
        x = self.op("Add", [x, self.attention(self.layer_norm(x, WIDTH))])
        hidden = self.gelu(self.linear(self.layer_norm(x, WIDTH), WIDTH, MLP_RATIO * WIDTH))
        return self.op("Add", [x, self.linear(hidden, MLP_RATIO * WIDTH, WIDTH)])


def build():
    g = GraphBuilder(seed=560)
    x = g.conv("image", 3, WIDTH, PATCH, stride=PATCH, relu=False)  # [1, 384, 40, 40]
    x = g.op("Reshape", [x, g.constant("shape", [1, WIDTH, TOKENS], np.int64)])
    x = g.op("Transpose", [x], perm=[0, 2, 1])  # [1, tokens, 384]
    x = g.op("Add", [x, g.weight("position", g.normal((1, TOKENS, WIDTH), 0.02))])
    for _ in range(BLOCKS):
        x = g.block(x)
    x = g.layer_norm(x, WIDTH)
    x = g.op("Transpose", [x], perm=[0, 2, 1])
    x = g.op("Reshape", [x, g.constant("shape", [1, WIDTH, GRID, GRID], np.int64)])

    x = g.conv(x, WIDTH, 256, 3)
    x = g.conv(x, 256, 256, 3)
    x = g.conv(g.resize_to(x, 256, 2 * GRID), 256, 256, 3)
    x = g.conv(g.resize_to(x, 256, 4 * GRID), 256, 128, 3)
    x = g.conv(g.resize_to(x, 128, 8 * GRID), 128, 64, 3)
    x = g.conv(g.resize_to(x, 64, INPUT_SIZE), 64, 32, 3)
    x = g.conv(x, 32, 1, 1)
    g.nodes.append(helper.make_node("Identity", [x], ["depth"]))

    graph = helper.make_graph(
        g.nodes,
        "bench_depth_vit",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, INPUT_SIZE, INPUT_SIZE])],
        [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, 1, INPUT_SIZE, INPUT_SIZE])],
        g.initializers,
    )
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    return model, g.parameters


def set_input_size(size):
    global INPUT_SIZE, GRID, TOKENS
    if size < PATCH or size % PATCH != 0:
        sys.exit(f"SIZE must be a positive multiple of {PATCH}")
    INPUT_SIZE = size
    GRID = INPUT_SIZE // PATCH
    TOKENS = GRID * GRID


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    output = sys.argv[1]
    if len(sys.argv) == 3:
        set_input_size(int(sys.argv[2]))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    model, parameters = build()
    onnx.checker.check_model(model)
    # Written beside the target and renamed, so that an interrupted build
    # never leaves a truncated model behind.
    partial = output + ".partial"
    onnx.save(model, partial)
    os.replace(partial, output)
    with open(output + ".txt", "w") as f:
        f.write(f"{parameters}\n")
    print(f"{os.path.basename(output)}: {parameters} parameters ({parameters / 1e6:.1f} M), "
          f"{os.path.getsize(output) / 1e6:.0f} MB")


if __name__ == "__main__":
    main()
