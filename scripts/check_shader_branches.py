#!/usr/bin/env python3
"""Lists every branch and loop of the compiled shaders that a driver could
specialise on the values of a uniform buffer.

Some Vulkan drivers compile a new variant of a shader for every new set of
uniform values that decide its control flow (Mesa's lavapipe does this for
any shader past a hundred values, at every draw whose uniforms change, and
keeps what it compiled). A shader drawn every frame with values that move (a
fade, a hover, a bar) then compiles without end. So no branch condition of
ours may be made of uniform values alone: modes are chosen by building
separate programs, per-draw values come as vertex attributes or through the
interpolants, and code that reads a uniform is written without branches.

A condition is reported when what it is computed from includes a uniform
buffer or push-constant load and nothing that varies per invocation (inputs,
built-ins, texture reads, derivatives). Loop conditions are conditions of a
branch too, so a loop counted to a uniform is reported.

Usage: check_shader_branches.py [--spirv-dis PATH] FILE.spv... | FOLDER
Prints each reported branch as file: the instruction and the uniform members
it reads, and exits 1 when there is one; 2 when a file cannot be read.
"""

import os
import re
import subprocess
import sys

UNIFORM_CLASSES = {"Uniform", "PushConstant"}
VARYING_CLASSES = {"Input"}

# Results that vary per invocation whatever their operands: texture reads and
# queries, derivatives, helper-invocation tests.
VARYING_OPS = re.compile(
    r"^Op(Image\w*|DPdx\w*|DPdy\w*|Fwidth\w*|IsHelperInvocation\w*|ReadClock\w*)$")

LINE = re.compile(r"^\s*(?:(%\w+)\s*=\s*)?(Op\w+)(.*)$")


def disassemble(path, spirv_dis):
    result = subprocess.run([spirv_dis, "--raw-id", "--no-color", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{path}: {result.stderr.strip() or 'spirv-dis failed'}")
    return result.stdout.splitlines()


def parse(lines):
    """(result id, opcode, operand tokens) per instruction."""
    out = []
    for line in lines:
        if line.lstrip().startswith(";"):
            continue
        m = LINE.match(line)
        if not m:
            continue
        result, op, rest = m.groups()
        # String literals may hold spaces; keep each one a single token.
        rest = re.sub(r'"((?:[^"\\]|\\.)*)"', lambda s: '"' + s.group(1).replace(" ", "_") + '"', rest)
        out.append((result, op, rest.split()))
    return out


def ids(tokens):
    return [t for t in tokens if t.startswith("%")]


def uniform_branches(instructions):
    """The branches whose conditions read uniform values and nothing that varies."""
    names = {}
    members = {}
    pointee = {}         # pointer type id -> the type pointed to
    block_type = {}      # variable id -> its pointer type, then the struct behind it
    binding = {}         # variable id -> its DescriptorSet and Binding, for programs built without names
    root = {}            # pointer id -> the variable it points into
    variable_class = {}  # variable id -> storage class
    taint = {}           # id -> set of {"uniform", "varying"}
    uniform_reads = {}   # id -> the uniform variables (and member indices) read
    stores = {}          # function variable -> stored value ids
    constants = {}       # id -> literal value of an integer constant

    for result, op, tokens in instructions:
        if op == "OpName" and len(tokens) >= 2:
            names[tokens[0]] = tokens[1].strip('"')
        elif op == "OpMemberName" and len(tokens) >= 3:
            members[(tokens[0], tokens[1])] = tokens[2].strip('"')
        elif op == "OpTypePointer" and result and len(tokens) >= 2:
            pointee[result] = tokens[1]
        elif op == "OpConstant" and result and len(tokens) >= 2:
            constants[result] = tokens[1]
        elif op == "OpVariable" and result:
            variable_class[result] = tokens[1]
            block_type[result] = tokens[0]
            root[result] = result
        elif op == "OpDecorate" and len(tokens) >= 3 and tokens[1] in ("DescriptorSet", "Binding"):
            binding.setdefault(tokens[0], {})[tokens[1]] = tokens[2]
    block_type = {var: pointee.get(pointer) for var, pointer in block_type.items()}

    def set_taint(rid, values, reads=()):
        old = taint.get(rid, set())
        old_reads = uniform_reads.get(rid, set())
        if values <= old and set(reads) <= old_reads:
            return False
        taint[rid] = old | values
        uniform_reads[rid] = old_reads | set(reads)
        return True

    # Propagate to a fixed point: loops carry values back through OpPhi and
    # through function variables.
    changed = True
    while changed:
        changed = False
        for result, op, tokens in instructions:
            operand_ids = ids(tokens)
            if op == "OpStore" and len(operand_ids) >= 2:
                target = root.get(operand_ids[0])
                if target is not None:
                    stored = stores.setdefault(target, set())
                    if operand_ids[1] not in stored:
                        stored.add(operand_ids[1])
                        changed = True
                continue
            if not result:
                continue
            if op in ("OpAccessChain", "OpInBoundsAccessChain", "OpPtrAccessChain"):
                base = operand_ids[1] if len(operand_ids) > 1 else None
                if base in root and root.get(result) != root[base]:
                    root[result] = root[base]
                    changed = True
                if base in root:
                    member = constants.get(operand_ids[2], "?") if len(operand_ids) > 2 else None
                    chain = uniform_reads.get(result, set())
                    key = (root[base], member)
                    if key not in chain:
                        uniform_reads[result] = chain | {key}
                        changed = True
                # The indices themselves may vary (an array read at a varying index).
                values = set()
                for i in operand_ids[2:]:
                    values |= taint.get(i, set())
                changed |= set_taint(result, values)
                continue
            if op == "OpLoad" and operand_ids:
                pointer = operand_ids[1] if len(operand_ids) > 1 else operand_ids[0]
                var = root.get(pointer)
                values = set(taint.get(pointer, set()))
                reads = set()
                storage = variable_class.get(var)
                if storage in UNIFORM_CLASSES:
                    values.add("uniform")
                    reads = uniform_reads.get(pointer, {(var, None)})
                elif storage in VARYING_CLASSES:
                    values.add("varying")
                elif storage == "UniformConstant":
                    pass  # textures and samplers: their reads count, below
                elif var is not None:
                    for stored in stores.get(var, ()):
                        values |= taint.get(stored, set())
                        reads |= uniform_reads.get(stored, set())
                changed |= set_taint(result, values, reads)
                continue
            if VARYING_OPS.match(op):
                changed |= set_taint(result, {"varying"})
                continue
            if op == "OpFunctionParameter" or op == "OpFunctionCall":
                # Calls are inlined by the optimiser; a parameter may carry anything.
                changed |= set_taint(result, {"varying"})
                continue
            values = set()
            reads = set()
            for i in operand_ids:
                values |= taint.get(i, set())
                reads |= uniform_reads.get(i, set())
            if values or reads:
                changed |= set_taint(result, values, reads)

    def describe(reads):
        out = set()
        for var, index in reads:
            where = binding.get(var, {})
            place = f"set {where.get('DescriptorSet', '?')} binding {where.get('Binding', '?')}"
            if index not in (None, "?"):
                place += f" member {index}"
            block = names.get(var) or names.get(block_type.get(var))
            member = members.get((block_type.get(var), index))
            label = f"{block}.{member}" if block and member else block
            out.add(f"{label} ({place})" if label else place)
        return ", ".join(sorted(out))

    found = []
    for result, op, tokens in instructions:
        if op in ("OpBranchConditional", "OpSwitch"):
            condition = ids(tokens)[0]
            values = taint.get(condition, set())
            if "uniform" in values and "varying" not in values:
                found.append((op, condition, describe(uniform_reads.get(condition, set()))))
    return found


def main(argv):
    spirv_dis = "spirv-dis"
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--spirv-dis":
        spirv_dis = args[1]
        args = args[2:]
    files = []
    for arg in args:
        if os.path.isdir(arg):
            files += sorted(os.path.join(arg, f) for f in os.listdir(arg) if f.endswith(".spv"))
        else:
            files.append(arg)
    if not files:
        print("check_shader_branches: no SPIR-V files given", file=sys.stderr)
        return 2
    reported = 0
    for path in files:
        try:
            instructions = parse(disassemble(path, spirv_dis))
        except (OSError, RuntimeError) as error:
            print(f"check_shader_branches: {error}", file=sys.stderr)
            return 2
        for op, condition, reads in uniform_branches(instructions):
            print(f"{os.path.basename(path)}: {op} on {condition} decided by uniforms ({reads})")
            reported += 1
    print(f"{len(files)} shaders read, {reported} branches decided by uniforms")
    return 1 if reported else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
