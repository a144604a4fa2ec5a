#!/usr/bin/env python3
"""Writes the small ONNX models that the depth tests run through ONNX Runtime.

Each model's output is a simple known function of its input, so that the
tests can check values, orientation, cropping and the colour channel order:

  depth_planes.onnx     image [1,3,H,W] -> "sky" = G plane, "depth" = R plane, both [1,1,H,W]
  depth_first_output.onnx  -> "a" = R plane, "b" = G plane (no output named "depth")
  depth_half_rank3.onnx -> "depth" [1,H/2,W/2] = 2x2 average of the B plane
  depth_two_planes.onnx -> "depth" [1,2,H,W] (R and G planes), a shape no depth model has
  depth_int_output.onnx -> "depth" [1,1,H,W] as int32
  depth_no_output.onnx  a graph without outputs
  depth_slow.onnx       image [1,3,256,256] -> "depth" = channel mean through a long
                        chain of matrix products with the identity (slow on purpose)
  sr_x2_f32.onnx        input [1,3,H,W] -> output [1,3,2H,2W]: the channels rotated
                        (R := G, G := B, B := R), then nearest-neighbour 2x
  sr_x2_f16.onnx        the same with a float16 output
  sr_one_plane.onnx     output [1,1,2H,2W]
  sr_int8.onnx          output [1,3,2H,2W] as int8

Usage: make_test_models.py OUTPUT_FOLDER
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13


def save(folder, name, nodes, inputs, outputs, initializers=()):
    graph = helper.make_graph(nodes, name, inputs, outputs, list(initializers))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, name + ".onnx"))


def ints(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def plane_slice(source, start, end, output):
    """Channels [start, end) of an NCHW tensor."""
    tag = output
    return [
        helper.make_node("Slice", [source, tag + "_s", tag + "_e", tag + "_a"], [output]),
    ], [ints(tag + "_s", [start]), ints(tag + "_e", [end]), ints(tag + "_a", [1])]


def image_input(name="image", height="height", width="width"):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 3, height, width])


def depth_models(folder):
    out4 = lambda name, elem=TensorProto.FLOAT: helper.make_tensor_value_info(name, elem, [1, 1, "height", "width"])

    nodes_g, init_g = plane_slice("image", 1, 2, "sky")
    nodes_r, init_r = plane_slice("image", 0, 1, "depth")
    save(folder, "depth_planes", nodes_g + nodes_r, [image_input()], [out4("sky"), out4("depth")], init_g + init_r)

    nodes_a, init_a = plane_slice("image", 0, 1, "a")
    nodes_b, init_b = plane_slice("image", 1, 2, "b")
    save(folder, "depth_first_output", nodes_a + nodes_b, [image_input()], [out4("a"), out4("b")], init_a + init_b)

    nodes, init = plane_slice("image", 2, 3, "blue")
    nodes += [
        helper.make_node("AveragePool", ["blue"], ["pooled"], kernel_shape=[2, 2], strides=[2, 2]),
        helper.make_node("Squeeze", ["pooled", "squeeze_axes"], ["depth"]),
    ]
    init += [ints("squeeze_axes", [1])]
    save(folder, "depth_half_rank3", nodes, [image_input()],
         [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, "half_height", "half_width"])], init)

    nodes, init = plane_slice("image", 0, 2, "depth")
    save(folder, "depth_two_planes", nodes, [image_input()],
         [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, 2, "height", "width"])], init)

    nodes, init = plane_slice("image", 0, 1, "red")
    nodes += [helper.make_node("Cast", ["red"], ["depth"], to=TensorProto.INT32)]
    save(folder, "depth_int_output", nodes, [image_input()], [out4("depth", TensorProto.INT32)], init)

    save(folder, "depth_no_output", [helper.make_node("Identity", ["image"], ["unused"])], [image_input()], [])

    side, steps = 256, 1500
    nodes = [helper.make_node("ReduceMean", ["image"], ["step0"], axes=[1], keepdims=1)]
    for i in range(steps):
        name = "depth" if i == steps - 1 else "step%d" % (i + 1)
        nodes.append(helper.make_node("MatMul", ["step%d" % i, "identity"], [name]))
    identity = numpy_helper.from_array(np.eye(side, dtype=np.float32), "identity")
    save(folder, "depth_slow", nodes, [image_input(height=side, width=side)],
         [helper.make_tensor_value_info("depth", TensorProto.FLOAT, [1, 1, side, side])], [identity])


def sr_models(folder):
    base = [
        helper.make_node("Gather", ["input", "rotation"], ["rotated"], axis=1),
        helper.make_node("Resize", ["rotated", "", "scales"], ["doubled"], mode="nearest",
                         coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
    ]
    init = [ints("rotation", [1, 2, 0]), numpy_helper.from_array(np.array([1, 1, 2, 2], dtype=np.float32), "scales")]
    sr_input = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "height", "width"])
    out = lambda elem, channels=3: helper.make_tensor_value_info("output", elem, [1, channels, "height2", "width2"])

    save(folder, "sr_x2_f32", base + [helper.make_node("Identity", ["doubled"], ["output"])], [sr_input],
         [out(TensorProto.FLOAT)], init)
    save(folder, "sr_x2_f16", base + [helper.make_node("Cast", ["doubled"], ["output"], to=TensorProto.FLOAT16)],
         [sr_input], [out(TensorProto.FLOAT16)], init)
    save(folder, "sr_one_plane", base + [helper.make_node("ReduceMean", ["doubled"], ["output"], axes=[1], keepdims=1)],
         [sr_input], [out(TensorProto.FLOAT, 1)], init)
    save(folder, "sr_int8", base + [helper.make_node("Cast", ["doubled"], ["output"], to=TensorProto.INT8)],
         [sr_input], [out(TensorProto.INT8)], init)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    depth_models(folder)
    sr_models(folder)


if __name__ == "__main__":
    main()
