#!/usr/bin/env python3
"""Random R5900 instruction streams for the interpreter-versus-recompiler kit.

Each stream is one assembly file (every mnemonic one word: noreorder, noat, nomacro) linked at
0x00100000: a prologue that seeds registers, a body of blocks of random ops joined by control flow,
an epilogue that stores the state, and the sentinel "s: j s; nop". The body avoids what the engines
do differently on purpose (see README.md): overflowing ADD/SUB forms, misaligned accesses, branches
in delay slots, stores into code, FPU operands outside the safe set.

$28 is the data base (0x00080000), $29 a stack inside the 64 KB window, $30 the loop counter, $31
the link register of the JAL/JR pairs and $1 the address temporary: random ops never write them.

  gen_stream.py --seed 7 --count 10 --ops 1000 --classes all --out DIR   (writes DIR/stream_7.S ...)
"""

import argparse
import os
import random

CLASSES = ["alu", "branch", "shift", "move", "muldiv", "loadstore", "fpu", "mmi", "sa"]

DEST = list(range(2, 28))  # registers random ops may write
SRC = list(range(0, 32))

ALU3 = ["addu", "subu", "daddu", "dsubu", "and", "or", "xor", "nor", "slt", "sltu"]
ALU3_SAFE = ["add", "sub", "dadd", "dsub"]  # trap on signed overflow: fed with small values
ALUI = ["addiu", "daddiu", "slti", "sltiu", "andi", "ori", "xori"]
ALUI_SAFE = ["addi", "daddi"]
SHIFT_SA = ["sll", "srl", "sra", "dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32"]
SHIFT_V = ["sllv", "srlv", "srav", "dsllv", "dsrlv", "dsrav"]
MOVE_FROM = ["mfhi", "mflo", "mfhi1", "mflo1"]
MOVE_TO = ["mthi", "mtlo", "mthi1", "mtlo1"]
MULT3 = ["mult", "multu", "mult1", "multu1", "madd", "maddu", "madd1", "maddu1"]
DIV = ["div", "divu", "div1", "divu1"]
LOADS = [("lb", 1), ("lbu", 1), ("lh", 2), ("lhu", 2), ("lw", 4), ("lwu", 4), ("ld", 8), ("lq", 16),
         ("lwl", 1), ("lwr", 1), ("ldl", 1), ("ldr", 1)]
STORES = [("sb", 1), ("sh", 2), ("sw", 4), ("sd", 8), ("sq", 16), ("swl", 1), ("swr", 1), ("sdl", 1), ("sdr", 1)]
MMI3 = ["paddw", "psubw", "pcgtw", "pmaxw", "paddh", "psubh", "pcgth", "pmaxh", "paddb", "psubb", "pcgtb",
        "paddsw", "psubsw", "pextlw", "ppacw", "paddsh", "psubsh", "pextlh", "ppach", "paddsb", "psubsb",
        "pextlb", "ppacb", "pceqw", "pminw", "padsbh", "pceqh", "pminh", "pceqb", "padduw", "psubuw",
        "pextuw", "padduh", "psubuh", "pextuh", "paddub", "psubub", "pextub", "qfsrv", "pmaddw", "psllvw",
        "psrlvw", "pmsubw", "pinth", "pmultw", "pcpyld", "pmaddh", "phmadh", "pand", "pxor", "pmsubh",
        "phmsbh", "pmulth", "pmadduw", "psravw", "pinteh", "pmultuw", "pcpyud", "por", "pnor"]
MMI2 = ["pext5", "ppac5", "pabsw", "pabsh", "pexeh", "prevh", "pexew", "prot3w", "pcpyh", "pexch", "pexcw"]  # rd, rt
MMI_SA = ["psllh", "psrlh", "psrah", "psllw", "psrlw", "psraw"]
MMI_DIV = ["pdivw", "pdivuw", "pdivbw"]  # rs, rt
MMI_1 = ["pmfhi", "pmflo"]  # rd
MMI_TO = ["pmthi", "pmtlo"]  # rs
FPU3 = ["add.s", "sub.s", "mul.s", "max.s", "min.s"]
FPU2 = ["abs.s", "mov.s", "neg.s"]
FPU_ACC2 = ["adda.s", "suba.s", "mula.s"]
FPU_MADD = ["madd.s", "msub.s"]
FPU_MADDA = ["madda.s", "msuba.s"]
FPU_CMP = ["c.f.s", "c.eq.s", "c.lt.s", "c.le.s"]


class Stream:
    def __init__(self, rng, classes):
        self.rng = rng
        self.classes = classes
        self.lines = []
        self.label = 0
        self.seeds = []  # 128-bit seed table entries (four words each)
        self.fpu_safe = list(range(0, 12))  # FPRs that hold safe operands
        self.fpu_free = list(range(12, 32))  # FPRs results go to

    def emit(self, text):
        self.lines.append("\t" + text)

    def new_label(self):
        self.label += 1
        return "L%d" % self.label

    # ---- register choice ---------------------------------------------------------------------------------
    def dest(self):
        return self.rng.choice(DEST)

    def src(self):
        return self.rng.choice(SRC)

    def three(self):
        """rd, rs, rt with rd = rs = rt, rd = rs or rd = rt about 30 % of the time, rs = rt 5 %."""
        rd, rs, rt = self.dest(), self.src(), self.src()
        roll = self.rng.random()
        if roll < 0.1:
            rs = rt = rd
        elif roll < 0.2:
            rs = rd
        elif roll < 0.3:
            rt = rd
        elif roll < 0.35:
            rt = rs  # the same source twice, another destination
        return rd, rs, rt

    def imm16(self):
        return self.rng.choice([0, 1, -1, 0x7FFF, -0x8000, self.rng.randint(-0x8000, 0x7FFF)])

    def uimm16(self):
        return self.rng.choice([0, 1, 0xFFFF, 0x8000, self.rng.randint(0, 0xFFFF)])

    # ---- op classes --------------------------------------------------------------------------------------
    def op_alu(self):
        r = self.rng.random()
        if r < 0.45:
            rd, rs, rt = self.three()
            self.emit("%s $%d, $%d, $%d" % (self.rng.choice(ALU3), rd, rs, rt))
        elif r < 0.6:
            rd, rs, rt = self.three()
            # Small sources (masked in place, so never a reserved register): the sum cannot overflow.
            rs = rs if rs in DEST else self.dest()
            rt = rt if rt in DEST else self.dest()
            self.emit("andi $%d, $%d, 0x7fff" % (rs, rs))
            self.emit("andi $%d, $%d, 0x7fff" % (rt, rt))
            self.emit("%s $%d, $%d, $%d" % (self.rng.choice(ALU3_SAFE), rd, rs, rt))
        elif r < 0.9:
            op = self.rng.choice(ALUI)
            imm = self.uimm16() if op in ("andi", "ori", "xori") else self.imm16()
            self.emit("%s $%d, $%d, %d" % (op, self.dest(), self.src(), imm))
        else:
            rs = self.dest()
            self.emit("andi $%d, $%d, 0x7fff" % (rs, rs))
            self.emit("%s $%d, $%d, %d" % (self.rng.choice(ALUI_SAFE), self.dest(), rs, self.imm16()))

    def op_shift(self):
        if self.rng.random() < 0.6:
            self.emit("%s $%d, $%d, %d" % (self.rng.choice(SHIFT_SA), self.dest(), self.src(), self.rng.randint(0, 31)))
        else:
            rd, rs, rt = self.three()
            self.emit("%s $%d, $%d, $%d" % (self.rng.choice(SHIFT_V), rd, rt, rs))

    def op_move(self):
        r = self.rng.random()
        if r < 0.3:
            self.emit("%s $%d" % (self.rng.choice(MOVE_FROM), self.dest()))
        elif r < 0.55:
            self.emit("%s $%d" % (self.rng.choice(MOVE_TO), self.src()))
        elif r < 0.8:
            rd, rs, rt = self.three()
            self.emit("%s $%d, $%d, $%d" % (self.rng.choice(["movz", "movn"]), rd, rs, rt))
        else:
            self.emit("lui $%d, 0x%x" % (self.dest(), self.uimm16()))

    def op_muldiv(self):
        if self.rng.random() < 0.7:
            rd, rs, rt = self.three()
            if self.rng.random() < 0.3:
                rd = 0
            self.emit("%s $%d, $%d, $%d" % (self.rng.choice(MULT3), rd, rs, rt))
        else:
            self.emit("%s $0, $%d, $%d" % (self.rng.choice(DIV), self.src(), self.src()))

    def op_loadstore(self):
        if self.rng.random() < 0.1:
            # The FPU and VU0 transfers: loads only into FPRs that no FPU op reads; the quadword forms at
            # any word, which they align.
            offset, r = self.rng.randrange(0, 0x7000, 4), self.rng.random()
            if r < 0.3:
                self.emit("lwc1 $f%d, %d($28)" % (self.rng.choice(self.fpu_free), offset))
            elif r < 0.5:
                self.emit("swc1 $f%d, %d($28)" % (self.rng.randrange(32), offset))
            elif r < 0.75:
                self.emit("lqc2 $vf%d, %d($28)" % (self.rng.randrange(32), offset))
            else:
                self.emit("sqc2 $vf%d, %d($28)" % (self.rng.randrange(32), offset))
            return
        base, top = (28, 0x7000) if self.rng.random() < 0.7 else (29, 0x7000)
        if self.rng.random() < 0.55:
            op, width = self.rng.choice(LOADS)
            offset = self.rng.randrange(-0x800 if base == 29 else 0, top, width)
            self.emit("%s $%d, %d($%d)" % (op, self.dest(), offset, base))
        else:
            op, width = self.rng.choice(STORES)
            offset = self.rng.randrange(-0x800 if base == 29 else 0, top, width)
            self.emit("%s $%d, %d($%d)" % (op, self.src(), offset, base))

    def safe_float(self):
        # Exponent 120-135 (differences of at most 15), at most 8 significant mantissa bits: sums and
        # products stay exact, and the recompiler's aligner masking of adds and subtracts drops only
        # zero bits.
        sign = self.rng.randint(0, 1) << 31
        exponent = self.rng.randint(120, 135) << 23
        mantissa = self.rng.randint(0, 127) << 16
        return sign | exponent | mantissa

    def seed_fpu(self, n=3):
        for _ in range(n):
            f = self.rng.choice(self.fpu_safe)
            v = self.safe_float()
            self.emit("lui $1, 0x%x" % (v >> 16))
            self.emit("mtc1 $1, $f%d" % f)

    def op_fpu(self):
        fs, ft = self.rng.choice(self.fpu_safe), self.rng.choice(self.fpu_safe)
        fd = self.rng.choice(self.fpu_free)
        r = self.rng.random()
        if r < 0.3:
            self.emit("%s $f%d, $f%d, $f%d" % (self.rng.choice(FPU3), fd, fs, ft))
        elif r < 0.4:
            self.emit("%s $f%d, $f%d" % (self.rng.choice(FPU2), fd, fs))
        elif r < 0.5:
            # Positive, non-zero operands for the divisions and roots.
            self.emit("abs.s $f%d, $f%d" % (fs, fs))
            self.emit("abs.s $f%d, $f%d" % (ft, ft))
            self.emit("%s $f%d, $f%d, $f%d" % (self.rng.choice(["div.s", "rsqrt.s"]), fd, fs, ft))
            if self.rng.random() < 0.5:
                # SQRT.S reads ft, where the assembler would put the operand in fs: the word itself.
                fr = self.rng.choice(self.fpu_free)
                self.emit(".word 0x%08x  # sqrt.s $f%d, $f%d" % (0x46000004 | ft << 16 | fr << 6, fr, ft))
        elif r < 0.7:
            acc_op = self.rng.choice(FPU_ACC2)
            self.emit("%s $f%d, $f%d" % (acc_op, fs, ft))
            if acc_op == "mula.s":
                # The multiply-add family on ACC = fs × ft and the same product: 2p or 0 is exact, where
                # a sum of unrelated values would be rounded (the recompiler by the MXCSR, the interpreter
                # as the EE does).
                f2, f3 = (fs, ft) if self.rng.random() < 0.5 else (ft, fs)
                if self.rng.random() < 0.5:
                    self.emit("%s $f%d, $f%d, $f%d" % (self.rng.choice(FPU_MADD), fd, f2, f3))
                else:
                    self.emit("%s $f%d, $f%d" % (self.rng.choice(FPU_MADDA), f2, f3))
        elif r < 0.8:
            self.emit("%s $f%d, $f%d" % (self.rng.choice(FPU_CMP), fs, ft))
            if self.rng.random() < 0.5:
                # A branch on the condition just set, over one instruction.
                skip = self.new_label()
                self.emit("%s %s" % (self.rng.choice(["bc1f", "bc1t", "bc1fl", "bc1tl"]), skip))
                self.delay_op()
                self.random_op(self.plain)
                self.lines.append(skip + ":")
        elif r < 0.9:
            self.emit("trunc.w.s $f%d, $f%d" % (fd, fs))
            self.emit("mfc1 $%d, $f%d" % (self.dest(), fd))
        else:
            rs = self.dest()
            self.emit("andi $%d, $%d, 0x7fff" % (rs, rs))
            self.emit("mtc1 $%d, $f%d" % (rs, fd))
            self.emit("cvt.s.w $f%d, $f%d" % (self.rng.choice(self.fpu_free), fd))
        if self.rng.random() < 0.3:
            self.emit("swc1 $f%d, %d($28)" % (self.rng.randrange(32), self.rng.randrange(0, 0x7000, 4)))

    def op_mmi(self):
        r = self.rng.random()
        if r < 0.55:
            rd, rs, rt = self.three()
            self.emit("%s $%d, $%d, $%d" % (self.rng.choice(MMI3), rd, rs, rt))
        elif r < 0.7:
            self.emit("%s $%d, $%d" % (self.rng.choice(MMI2), self.dest(), self.src()))
        elif r < 0.8:
            self.emit("%s $%d, $%d, %d" % (self.rng.choice(MMI_SA), self.dest(), self.src(), self.rng.randint(0, 31)))
        elif r < 0.85:
            self.emit("%s $%d, $%d" % (self.rng.choice(MMI_DIV), self.src(), self.src()))
        elif r < 0.9:
            self.emit("%s $%d" % (self.rng.choice(MMI_1), self.dest()))
        elif r < 0.94:
            self.emit("%s $%d" % (self.rng.choice(MMI_TO), self.src()))
        elif r < 0.97:
            form = self.rng.choice(["lw", "uw", "slw", "lh", "sh", "pmthl"])
            if form == "pmthl":
                self.emit("pmthl.lw $%d" % self.src())
            else:
                self.emit("pmfhl.%s $%d" % (form, self.dest()))
        else:
            self.emit("plzcw $%d, $%d" % (self.dest(), self.src()))

    def op_sa(self):
        r = self.rng.random()
        if r < 0.4:
            self.emit("mtsab $%d, %d" % (self.src(), self.rng.randint(0, 0xFFFF)))
        elif r < 0.6:
            self.emit("mtsah $%d, %d" % (self.src(), self.rng.randint(0, 0xFFFF)))
        elif r < 0.8:
            self.emit("mfsa $%d" % self.dest())
        else:
            self.emit("mtsa $%d" % self.src())

    def random_op(self, allowed):
        cls = self.rng.choice(allowed)
        getattr(self, "op_" + cls)()

    # ---- control flow ------------------------------------------------------------------------------------
    def delay_op(self):
        """A non-control op for a delay slot: exactly one word."""
        mark = len(self.lines)
        while True:
            del self.lines[mark:]
            self.random_op(self.plain)
            if len(self.lines) == mark + 1:
                return

    def branch_over(self):
        skip = self.new_label()
        rs, rt = self.src(), self.src()
        kind = self.rng.random()
        likely = self.rng.random() < 0.3
        if kind < 0.4:
            op = self.rng.choice(["beq", "bne"]) + ("l" if likely else "")
            self.emit("%s $%d, $%d, %s" % (op, rs, rt, skip))
        elif kind < 0.7:
            op = self.rng.choice(["blez", "bgtz", "bltz", "bgez"]) + ("l" if likely else "")
            self.emit("%s $%d, %s" % (op, rs, skip))
        else:
            # The linking forms may not test the register they write.
            op = self.rng.choice(["bltzal", "bgezal"]) + ("l" if likely else "")
            self.emit("%s $%d, %s" % (op, rs if rs != 31 else 2, skip))
        self.delay_op()
        for _ in range(self.rng.randint(1, 3)):
            self.random_op(self.plain)
        self.lines.append(skip + ":")

    def counted_loop(self):
        head = self.new_label()
        self.emit("ori $30, $0, %d" % self.rng.randint(2, 5))
        self.lines.append(head + ":")
        for _ in range(self.rng.randint(1, 4)):
            self.random_op(self.plain)
        self.emit("addiu $30, $30, -1")
        self.emit("bne $30, $0, %s" % head)
        self.delay_op()

    def call_pair(self):
        func, after = self.new_label(), self.new_label()
        if self.rng.random() < 0.5:
            self.emit("jal %s" % func)
        else:
            self.emit("lui $1, %%hi(%s)" % func)
            self.emit("addiu $1, $1, %%lo(%s)" % func)
            self.emit("jalr $31, $1")
        self.delay_op()
        self.emit("beq $0, $0, %s" % after)
        self.delay_op()
        self.lines.append(func + ":")
        for _ in range(self.rng.randint(1, 4)):
            self.random_op(self.plain)
        self.emit("jr $31")
        self.delay_op()
        self.lines.append(after + ":")

    # ---- the program -------------------------------------------------------------------------------------
    def prologue(self):
        self.lines += [".set noreorder", ".set gp=64", ".set noat", ".set nomacro", ".text", ".globl _start", "_start:", "# prologue"]
        self.emit("lui $28, 0x8")
        self.emit("lui $29, 0x8")
        self.emit("ori $29, $29, 0x8000")
        self.emit("ori $30, $0, 0")
        for r in self.rng.sample(DEST, 8):
            v = self.rng.getrandbits(32)
            self.emit("lui $%d, 0x%x" % (r, v >> 16))
            self.emit("ori $%d, $%d, 0x%x" % (r, r, v & 0xFFFF))
        self.emit("lui $1, %hi(seeds)")
        self.emit("addiu $1, $1, %lo(seeds)")
        for i, r in enumerate(self.rng.sample(DEST, 6)):
            self.seeds.append([self.rng.getrandbits(32) for _ in range(4)])
            self.emit("lq $%d, %d($1)" % (r, i * 16))
        self.emit("mthi $%d" % self.src())
        self.emit("mtlo $%d" % self.src())
        self.emit("mthi1 $%d" % self.src())
        self.emit("mtlo1 $%d" % self.src())
        self.emit("mtsab $%d, %d" % (self.src(), self.rng.randint(0, 15)))
        if "fpu" in self.classes:
            for f in self.fpu_safe:
                v = self.safe_float()
                self.emit("lui $1, 0x%x" % (v >> 16))
                self.emit("mtc1 $1, $f%d" % f)

    def body(self, ops):
        self.lines.append("# body")
        self.plain = [c for c in self.classes if c != "branch"]
        if not self.plain:
            self.plain = ["alu"]
        while len(self.lines) < ops:
            r = self.rng.random()
            if "branch" in self.classes and r < 0.12:
                self.rng.choice([self.branch_over, self.branch_over, self.counted_loop, self.call_pair])()
            elif "mmi" in self.classes and r < 0.15:
                # A burst over more than 8 GPRs, then 64-bit and 32-bit ops on the same registers.
                for _ in range(self.rng.randint(9, 14)):
                    self.op_mmi()
                for _ in range(3):
                    rd, rs, rt = self.three()
                    self.emit("daddu $%d, $%d, $%d" % (rd, rs, rt))
                for _ in range(3):
                    rd, rs, rt = self.three()
                    self.emit("addu $%d, $%d, $%d" % (rd, rs, rt))
            elif "fpu" in self.classes and r < 0.2:
                self.seed_fpu()
                for _ in range(self.rng.randint(9, 12)):
                    self.op_fpu()
            elif r < 0.25:
                # A constant chain feeding the next ops.
                rd = self.dest()
                self.emit("lui $%d, 0x%x" % (rd, self.uimm16()))
                self.emit("ori $%d, $%d, 0x%x" % (rd, rd, self.uimm16()))
            else:
                self.random_op(self.plain)

    def epilogue(self):
        self.lines.append("# epilogue")
        for r in range(32):
            self.emit("sq $%d, %d($28)" % (r, 0x7000 + r * 16))
        self.lines.append("sentinel:")
        self.emit("j sentinel")
        self.emit("nop")
        self.lines.append(".align 4")
        self.lines.append("seeds:")
        for words in self.seeds:
            self.lines.append("\t.word " + ", ".join("0x%08x" % w for w in words))


def generate(seed, ops, classes):
    s = Stream(random.Random(seed), classes)
    s.prologue()
    s.body(ops)
    s.epilogue()
    return "\n".join(s.lines) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--ops", type=int, default=1000)
    p.add_argument("--classes", default="all")
    p.add_argument("--out", default=".")
    a = p.parse_args()
    # Names apart by commas or blanks ("alu,branch" or "alu branch").
    names = a.classes.replace(",", " ").split()
    classes = CLASSES if names == ["all"] else names
    for c in classes:
        if c not in CLASSES:
            p.error("unknown class %s (classes: %s)" % (c, ", ".join(CLASSES)))
    os.makedirs(a.out, exist_ok=True)
    for seed in range(a.seed, a.seed + a.count):
        with open(os.path.join(a.out, "stream_%d.S" % seed), "w") as f:
            f.write(generate(seed, a.ops, classes))


if __name__ == "__main__":
    main()
