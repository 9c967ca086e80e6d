# MMI cases, one instruction per 8-byte slot (slot n at the origin + n * 8): rs is a0, rt a1, rd v0.
# The enum in MmiTests.cpp lists the slots in this order.
	.set noreorder
	.set noat
	.text
	.org 0 * 8	# paddb
	paddb $v0, $a0, $a1
	.org 1 * 8	# paddh
	paddh $v0, $a0, $a1
	.org 2 * 8	# paddw
	paddw $v0, $a0, $a1
	.org 3 * 8	# psubb
	psubb $v0, $a0, $a1
	.org 4 * 8	# psubh
	psubh $v0, $a0, $a1
	.org 5 * 8	# psubw
	psubw $v0, $a0, $a1
	.org 6 * 8	# paddsb
	paddsb $v0, $a0, $a1
	.org 7 * 8	# paddsh
	paddsh $v0, $a0, $a1
	.org 8 * 8	# paddsw
	paddsw $v0, $a0, $a1
	.org 9 * 8	# psubsb
	psubsb $v0, $a0, $a1
	.org 10 * 8	# psubsh
	psubsh $v0, $a0, $a1
	.org 11 * 8	# psubsw
	psubsw $v0, $a0, $a1
	.org 12 * 8	# paddub
	paddub $v0, $a0, $a1
	.org 13 * 8	# padduh
	padduh $v0, $a0, $a1
	.org 14 * 8	# padduw
	padduw $v0, $a0, $a1
	.org 15 * 8	# psubub
	psubub $v0, $a0, $a1
	.org 16 * 8	# psubuh
	psubuh $v0, $a0, $a1
	.org 17 * 8	# psubuw
	psubuw $v0, $a0, $a1
	.org 18 * 8	# pcgtb
	pcgtb $v0, $a0, $a1
	.org 19 * 8	# pcgth
	pcgth $v0, $a0, $a1
	.org 20 * 8	# pcgtw
	pcgtw $v0, $a0, $a1
	.org 21 * 8	# pceqb
	pceqb $v0, $a0, $a1
	.org 22 * 8	# pceqh
	pceqh $v0, $a0, $a1
	.org 23 * 8	# pceqw
	pceqw $v0, $a0, $a1
	.org 24 * 8	# pmaxh
	pmaxh $v0, $a0, $a1
	.org 25 * 8	# pmaxw
	pmaxw $v0, $a0, $a1
	.org 26 * 8	# pminh
	pminh $v0, $a0, $a1
	.org 27 * 8	# pminw
	pminw $v0, $a0, $a1
	.org 28 * 8	# pabsh
	pabsh $v0, $a1
	.org 29 * 8	# pabsw
	pabsw $v0, $a1
	.org 30 * 8	# padsbh
	padsbh $v0, $a0, $a1
	.org 31 * 8	# pand
	pand $v0, $a0, $a1
	.org 32 * 8	# por
	por $v0, $a0, $a1
	.org 33 * 8	# pxor
	pxor $v0, $a0, $a1
	.org 34 * 8	# pnor
	pnor $v0, $a0, $a1
	.org 35 * 8	# psllh
	psllh $v0, $a1, 5
	.org 36 * 8	# psrlh
	psrlh $v0, $a1, 5
	.org 37 * 8	# psrah
	psrah $v0, $a1, 5
	.org 38 * 8	# psllw
	psllw $v0, $a1, 5
	.org 39 * 8	# psrlw
	psrlw $v0, $a1, 5
	.org 40 * 8	# psraw
	psraw $v0, $a1, 5
	.org 41 * 8	# psllvw
	psllvw $v0, $a1, $a0
	.org 42 * 8	# psrlvw
	psrlvw $v0, $a1, $a0
	.org 43 * 8	# psravw
	psravw $v0, $a1, $a0
	.org 44 * 8	# pextlb
	pextlb $v0, $a0, $a1
	.org 45 * 8	# pextub
	pextub $v0, $a0, $a1
	.org 46 * 8	# pextlh
	pextlh $v0, $a0, $a1
	.org 47 * 8	# pextuh
	pextuh $v0, $a0, $a1
	.org 48 * 8	# pextlw
	pextlw $v0, $a0, $a1
	.org 49 * 8	# pextuw
	pextuw $v0, $a0, $a1
	.org 50 * 8	# ppacb
	ppacb $v0, $a0, $a1
	.org 51 * 8	# ppach
	ppach $v0, $a0, $a1
	.org 52 * 8	# ppacw
	ppacw $v0, $a0, $a1
	.org 53 * 8	# pinth
	pinth $v0, $a0, $a1
	.org 54 * 8	# pinteh
	pinteh $v0, $a0, $a1
	.org 55 * 8	# pcpyld
	pcpyld $v0, $a0, $a1
	.org 56 * 8	# pcpyud
	pcpyud $v0, $a0, $a1
	.org 57 * 8	# pcpyh
	pcpyh $v0, $a1
	.org 58 * 8	# pexch
	pexch $v0, $a1
	.org 59 * 8	# pexcw
	pexcw $v0, $a1
	.org 60 * 8	# pexeh
	pexeh $v0, $a1
	.org 61 * 8	# pexew
	pexew $v0, $a1
	.org 62 * 8	# prevh
	prevh $v0, $a1
	.org 63 * 8	# prot3w
	prot3w $v0, $a1
	.org 64 * 8	# pext5
	pext5 $v0, $a1
	.org 65 * 8	# ppac5
	ppac5 $v0, $a1
	.org 66 * 8	# qfsrv
	qfsrv $v0, $a0, $a1
	.org 67 * 8	# plzcw
	plzcw $v0, $a0
	.org 68 * 8	# pmfhi
	pmfhi $v0
	.org 69 * 8	# pmflo
	pmflo $v0
	.org 70 * 8	# pmthi
	pmthi $a0
	.org 71 * 8	# pmtlo
	pmtlo $a0
	.org 72 * 8	# mfhi1
	mfhi1 $v0
	.org 73 * 8	# mflo1
	mflo1 $v0
	.org 74 * 8	# mthi1
	mthi1 $a0
	.org 75 * 8	# mtlo1
	mtlo1 $a0
	.org 76 * 8	# pmfhlLW
	pmfhl.lw $v0
	.org 77 * 8	# pmfhlUW
	pmfhl.uw $v0
	.org 78 * 8	# pmfhlSLW
	pmfhl.slw $v0
	.org 79 * 8	# pmfhlLH
	pmfhl.lh $v0
	.org 80 * 8	# pmfhlSH
	pmfhl.sh $v0
	.org 81 * 8	# pmthlLW
	pmthl.lw $a0
	.org 82 * 8	# mult1
	mult1 $v0, $a0, $a1
	.org 83 * 8	# multu1
	multu1 $v0, $a0, $a1
	.org 84 * 8	# madd
	madd $v0, $a0, $a1
	.org 85 * 8	# maddu
	maddu $v0, $a0, $a1
	.org 86 * 8	# madd1
	madd1 $v0, $a0, $a1
	.org 87 * 8	# maddu1
	maddu1 $v0, $a0, $a1
	.org 88 * 8	# div1
	div1 $zero, $a0, $a1
	.org 89 * 8	# divu1
	divu1 $zero, $a0, $a1
	.org 90 * 8	# pmultw
	pmultw $v0, $a0, $a1
	.org 91 * 8	# pmultuw
	pmultuw $v0, $a0, $a1
	.org 92 * 8	# pmaddw
	pmaddw $v0, $a0, $a1
	.org 93 * 8	# pmadduw
	pmadduw $v0, $a0, $a1
	.org 94 * 8	# pmsubw
	pmsubw $v0, $a0, $a1
	.org 95 * 8	# pdivw
	pdivw $a0, $a1
	.org 96 * 8	# pdivuw
	pdivuw $a0, $a1
	.org 97 * 8	# pdivbw
	pdivbw $a0, $a1
	.org 98 * 8	# pmulth
	pmulth $v0, $a0, $a1
	.org 99 * 8	# pmaddh
	pmaddh $v0, $a0, $a1
	.org 100 * 8	# pmsubh
	pmsubh $v0, $a0, $a1
	.org 101 * 8	# phmadh
	phmadh $v0, $a0, $a1
	.org 102 * 8	# phmsbh
	phmsbh $v0, $a0, $a1
	.org 103 * 8	# psllhSa17
	.word 0x70051474 # psllh v0, a1, 17: gas refuses; only four bits of sa count
	.org 104 * 8	# pmfhlSa5
	.word 0x70001170 # pmfhl with sa 5: no such form
	.org 105 * 8	# pmthlSa1
	.word 0x70800071 # pmthl with sa 1: no such form
	.org 106 * 8	# paddwIntoZero
	paddw $zero, $a0, $a1
	.org 107 * 8	# pmulthIntoZero
	pmulth $zero, $a0, $a1
	.org 108 * 8
