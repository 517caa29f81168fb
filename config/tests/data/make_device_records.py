#!/usr/bin/env python3
"""Writes the stored device records the configuration tests read.

The records are built here field by field from the stored layout, apart from
the C++ code, so the tests compare the program against an independent
account of the format:

  device_v244.bin        newest form, controller mode 4, every field set
  device_v244_mode2.bin  newest form, serial mode 2 (no controller block)
  device_v206_plainpw.bin  a version-206 record whose FTP password is clear
  device_versions.bin    for each version around a change of the layout:
                         u32 version, u32 n, n bytes of that version's
                         record, u32 m, m bytes of the newest form that
                         reading it and writing it again must give

Run it from this folder: python3 make_device_records.py
"""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent
ENTITY_SET = (HERE / "../../../core/tests/data/entity_set.bin").read_bytes()
NEWEST = 244
TICK_SHIFT = 1000  # the tick shift the version sweep is read with
PROTECTED = "$argon2id$v=19$m=65536,t=2,p=1$YJYon7Ma/G/WNkwWx5GMlA$hyqpjAsjeSBzWEj6CxvG5fjCTuPOPzL3CwLfyS8vSKA"


def string(b):
    if isinstance(b, str):
        b = b.encode("gbk")
    n = len(b)
    if n < 0xFF:
        head = struct.pack("<B", n)
    elif n < 0xFFFE:
        head = b"\xff" + struct.pack("<H", n)
    else:
        head = b"\xff\xff\xff" + struct.pack("<I", n)
    return head + b


def f32(v):
    return struct.pack("<f", v)


def empty_set(thickness=0.0, name=b""):
    out = string(name) + struct.pack("<i", 0)
    # A fresh set's extents are empty: largest far below, smallest far above.
    out += struct.pack("<6d", -1.7e300, -1.7e300, 0.0, 1.7e300, 1.7e300, 0.0)
    out += struct.pack("<7i", -1, -1, -1, -1, 0, 0, 0)
    out += struct.pack("<B", 0)
    out += struct.pack("<iii", 0, 0, 0)
    out += struct.pack("<dd", 0.0, 0.0)
    out += struct.pack("<i", 0) + f32(thickness) + struct.pack("<i", 0)
    out += struct.pack("<dd", 0.0, 0.0)
    out += struct.pack("<BBii", 0, 0, 0, 0)
    out += string(b"")
    out += struct.pack("<BBBBi", 0, 0, 0, 0, 0)
    out += struct.pack("<ii", 0, 0) + string(b"")
    return out


def in_fields_steps(b):
    """A pattern with each step's wire speed, power and negative pressure
    within their machine fields (the reader replaces others)."""
    b = bytearray(b)
    for i in range(7):
        b[14 * i + 2] = (i - 3) & 0xFF  # wire speed, signed
        b[14 * i + 10] = i + 1  # power
        b[14 * i + 12] = i % 4  # negative pressure
    return bytes(b)


def in_fields_block(b):
    """The HF block's pattern with its power, wire speed and negative
    pressure bytes within their fields."""
    b = bytearray(b)
    b[69], b[82], b[74], b[84] = 5, 12, 0xFD, 2
    return bytes(b)


def default_hf_block():
    b = bytearray(128)
    b[59] = 1
    b[61] = 2
    b[64:68] = f32(6.0)
    b[68] = 40
    b[69] = 3
    b[73] = ord("#")
    b[76] = 1
    b[77] = 40
    b[78:80] = struct.pack("<H", 240)
    b[82] = 3
    return bytes(b)


def default_cut_params():
    return f32(6.5) + bytes([20, 6, 0, 0]) + bytes(7 * 8 + 34)


# (item, first version, first version without it, controller block, fields)
# A field is (name, kind); kinds: u8 i8 u16 i32 f32 f64 str raw.
ITEMS = [
    (1, 0, 108, False, [("hwid", "str")]),
    (2, 0, None, False, [("name", "str")]),
    (3, 0, None, False, [("lastDownload", "str")]),
    (4, 0, None, False, [("lastStored", "str")]),
    (5, 206, None, False, [("lastUpload", "str")]),
    (6, 0, None, False, [("directMark", "i32")]),
    (7, 0, None, False, [("storeDone", "i32")]),
    (8, 0, None, False, [("rcL", "i32"), ("rcT", "i32"), ("rcR", "i32"), ("rcB", "i32")]),
    (9, 0, None, False, [("address", "u8")]),
    (10, 0, None, False, [("mode", "u8")]),
    (11, 0, None, False, [("codeType", "u8")]),
    (12, 0, None, False, [("highLevel", "i32")]),
    (13, 0, None, False, [("pauseCode", "str")]),
    (14, 0, 203, False, [("legacy", "i32")]),
    (15, 0, None, False, [(n, "u8") for n in ("stopCode", "syncW", "syncI", "baud", "parity", "dataBits",
                                              "stopBits", "echo", "flow", "xon")]),
    (16, 0, 107, False, [("skip", "raw")]),
    (17, 0, None, False, [("xoff", "u8"), ("lineEnding", "u8")]),
    (18, 0, 203, False, [("timeoutLow", "u8")]),
    (18, 203, None, False, [("timeout", "u16")]),
    (19, 0, None, False, [("settingsSent", "i32"), ("smallPanel", "i32")]),
    (20, 104, None, False, [("ctrlVersion", "u8"), ("ctrlKind", "u8"), ("linkChecked", "i32"), ("encrypt", "u8")]),
    (21, 106, None, False, [("addressLost", "i32")]),
    (22, 200, None, False, [("downloadDone", "i32")]),
    (23, 108, None, False, [("hwLow", "i32"), ("hwHigh", "i32")]),
    (24, 205, None, False, [("sendStart", "str"), ("sendEnd", "str")]),
    (25, 203, None, False, [("sendOnActive", "u8"), ("reserved1", "i32")]),
    (26, 203, None, False, [(n, "str") for n in ("suffix", "leader", "trailer", "delLines", "delChars")]),
    (27, 203, None, False, [(n, "u8") for n in ("resume", "delNul", "delSpaces", "xonLeader", "xonBefore")]),
    (28, 203, None, False, [("handshake", "u16")]),
    (29, 208, None, False, [("lineDelay", "u8"), ("insertParity", "u8"), ("parityChar", "u8")]),
    (30, 203, None, False, [(n, "u8") for n in ("tabs", "noRemote", "delComments", "recvNonPrint", "recvEmpty",
                                                "recvXon", "recvDefault", "recvSub")]),
    (31, 203, None, False, [("recvStartChars", "str"), ("recvEndTrig", "str")]),
    (32, 203, None, False, [("recvTimeout", "u8")]),
    (33, 203, None, False, [(n, "str") for n in ("recvFolder", "recvDelLines", "recvDelChars", "recvStartTrig")]),
    (34, 203, None, False, [("noAutoRecv", "u8"), ("useDefault", "u8"), ("withName", "u8")]),
    (35, 203, None, False, [(n, "str") for n in ("searchPath", "sigErr", "notFound", "replFrom", "replTo",
                                                 "directName", "storeName", "listName", "nameTrig", "endLine",
                                                 "startLine", "example")]),
    (36, 203, None, False, [("directDelay", "u8")]),
    (37, 206, None, False, [("logEnabled", "u8")]),
    (38, 206, None, False, [(n, "str") for n in ("hostIp", "devIp", "user", "password")]),
    (39, 206, None, False, [("loginAllowed", "u8"), ("ncOnly", "u8")]),
    (40, 206, None, False, [("ftpHome", "str"), ("strReserved", "str")]),
    (41, 206, None, False, [(n, "u8") for n in ("dl", "ul", "ren", "del", "mkd", "ftpReserved")]),
    (42, 207, None, False, [("reserved3", "u8"), ("comPort", "u16")]),
    (43, 212, None, True, [("segCount", "i32"), ("seg", "i32"), ("startTick", "i32")]),
    (44, 212, None, True, [("taskValue", "i32")]),
    (45, 212, None, True, [("machineBits", "u8"), ("hfState", "i8"), ("runState", "u8")]),
    (46, 212, None, True, [(n, "i32") for n in ("posX", "posY", "posU", "posV")]),
    (47, 212, None, True, [("runReverse", "i32")]),
    (48, 212, None, True, [("taskWord", "u16")]),
    (49, 212, None, True, [(n, "f64") for n in ("topOx", "topOy", "botOx", "botOy")]),
    (50, 212, None, True, [("taskTop", "raw")]),
    (51, 212, None, True, [("taskBottom", "raw")]),
    (52, 212, None, True, [("mw1", "u16"), ("mw2", "u16")]),
    (53, 212, None, True, [(n, "i32") for n in ("idleXY", "maxCut", "maxCentre", "accelStart")]),
    (54, 212, None, True, [("retreatDelay", "u8"), ("channel", "u8")]),
    (55, 212, None, True, [("mw3", "u16")]),
    (56, 212, None, True, [("mb1", "u8")]),
    (57, 212, None, True, [("voiceAlarm", "i32"), ("ownLib", "i32")]),
    (58, 212, None, True, [("libPath", "str")]),
    (59, 212, None, True, [("optionBits", "u8")]),
    (60, 213, None, True, [(n, "f32") for n in ("guideDia", "guideDist", "guideHeight", "minArc")]),
    (61, 213, None, True, [("headerValue6", "i32")]),
    (62, 215, None, True, [("mw4", "u16")]),
    (63, 216, None, True, [("material", "u8"), ("cutCount", "u8"), ("grade", "u8")]),
    (64, 216, None, True, [("steps", "raw")]),
    (65, 216, None, True, [("cutParams", "raw")]),
    (66, 216, None, True, [("hfOption", "u8"), ("hfWaveform", "u8")]),
    (67, 216, None, True, [("factor", "f32")]),
    (68, 216, None, True, [(n, "u8") for n in ("waveA", "waveB", "waveD", "groupW", "groupI")]),
    (69, 216, None, True, [(n, "f32") for n in ("thickness", "taper", "wire", "wireFactor")]),
    (70, 216, None, True, [(n, "i32") for n in ("pauseAfterTab", "pauseBeforeTab", "tabOneCut", "reserveTab",
                                                "noOffset")]),
    (71, 216, None, True, [("cutKind", "u8")]),
    (72, 216, None, True, [("overcut", "f32"), ("trackHeader", "i32"), ("tabLen", "f32"), ("sizeAdj", "f32")]),
    (73, 216, None, True, [("reserved2", "u8")]),
    (74, 216, None, True, [("pauseBeforeCut", "i32"), ("pauseAfterFirst", "i32"), ("pauseAtClose", "i32"),
                           ("manualFinish", "i32"), ("fManualFinish", "f32"), ("autoProg", "i32"),
                           ("reverse", "i32"), ("ret", "i32"), ("remember", "i32"), ("effHeight", "f32")]),
    (75, 217, None, True, [("hfBlock", "raw")]),
    (76, 218, None, True, [("trackCorr", "i8")]),
    (77, 220, None, True, [("topDrawing", "i32"), ("returnLine", "i32"), ("fReturnLine", "f32")]),
    (78, 220, None, True, [(n, "u8") for n in ("maxPW", "maxIR", "minIR", "minPW", "touchPW")]),
    (79, 220, None, True, [("touchPI", "u16")]),
    (80, 220, None, True, [("touchPower", "u8"), ("touchWire", "u8"), ("currentBase", "u8")]),
    (81, 220, None, True, [("divisor", "f32")]),
    (82, 222, None, True, [("accelLevel", "u8")]),
    (83, 223, None, True, [("offsetCorr", "i32")]),
    (84, 224, None, True, [("retreatAlarm", "u16")]),
    (85, 225, None, True, [("startDelay", "u8")]),
    (86, 226, None, True, [("strategy", "u8")]),
    (87, 227, None, True, [("offsetMode", "i32"), ("threadHole", "f64")]),
    (88, 228, None, True, [("waveC", "u8")]),
    (89, 229, None, True, [("optionBits2", "u8")]),
    (90, 230, None, True, [("stepLoss", "u8"), ("closedLoop", "u8"), ("encoderRes", "u8")]),
    (91, 232, None, True, [("idleUV", "i32")]),
    (92, 233, None, True, [("fixedMove", "f32")]),
    (93, 235, None, True, [("tabBreak", "f32"), ("pauseBeforeBreak", "i32")]),
    (94, 237, None, True, [("arcStrength", "u8"), ("arcRadius", "u8"), ("clearOneCut", "i32")]),
    (95, 238, None, True, [("fLeadSeam", "f32"), ("taskWord2", "u16"), ("bLeadSeam", "i32")]),
    (96, 239, None, True, [("holeLead", "f32"), ("trimShort", "u8")]),
    (97, 240, None, True, [("tv0", "f32"), ("tv1", "f32"), ("tv2", "f32"), ("tv3", "f32"), ("chipless", "i32")]),
    (98, 241, None, True, [("jobSeconds", "i32")]),
    (99, 242, None, True, [("hfSwitchMode", "i32"), ("hfSwitchBits", "u8")]),
    (100, 243, None, True, [(n, "i32") for n in ("cv0", "cv1", "cv2", "cv3")]),
    (101, 244, None, True, [("zGuide", "i32")]),
]

# A new record.
DEFAULT = dict(
    hwid="", name="", lastDownload="", lastStored="", lastUpload="", directMark=0, storeDone=0,
    rcL=265, rcT=160, rcR=350, rcB=204, address=255, mode=1, codeType=0, highLevel=0, pauseCode="15",
    legacy=0, stopCode=15, syncW=20, syncI=20, baud=7, parity=2, dataBits=7, stopBits=2, echo=0, flow=0,
    xon=17, skip=b"", xoff=19, lineEnding=1, timeout=120, settingsSent=0, smallPanel=0, ctrlVersion=40,
    ctrlKind=1, linkChecked=1, encrypt=0, addressLost=0, downloadDone=0, hwLow=0, hwHigh=0, sendStart="",
    sendEnd="", sendOnActive=0, reserved1=0, suffix="", leader="", trailer="", delLines="", delChars="",
    resume=0, delNul=1, delSpaces=0, xonLeader=0, xonBefore=0, handshake=30, lineDelay=0, insertParity=0,
    parityChar=ord("#"), tabs=0, noRemote=0, delComments=0, recvNonPrint=1, recvEmpty=0, recvXon=0,
    recvDefault=1, recvSub=0, recvStartChars="", recvEndTrig="", recvTimeout=5, recvFolder="",
    recvDelLines="", recvDelChars="", recvStartTrig="", noAutoRecv=0, useDefault=1, withName=0,
    searchPath="", sigErr="", notFound="", replFrom="P", replTo="O", directName="O9998", storeName="O9999",
    listName="O9997", nameTrig="W5555", endLine="", startLine="", example="%\r\nO9998\r\nW5555 P666\r\nM30\r\n%",
    directDelay=10, logEnabled=0, hostIp="", devIp="", user="", password="", loginAllowed=1, ncOnly=1,
    ftpHome="", strReserved="", dl=1, ul=1, ren=0, del_=0, mkd=1, ftpReserved=1, reserved3=0, comPort=0,
    segCount=0, seg=0, startTick=0, taskValue=0, machineBits=3, hfState=0, runState=0, posX=0, posY=0,
    posU=0, posV=0, runReverse=0, taskWord=65535, topOx=0.0, topOy=0.0, botOx=0.0, botOy=0.0,
    taskTop=empty_set(40000.0), taskBottom=empty_set(), mw1=350, mw2=170, idleXY=850, maxCut=500,
    maxCentre=500, accelStart=300, retreatDelay=75, channel=10, mw3=300, mb1=12, voiceAlarm=1, ownLib=0,
    libPath="", optionBits=17, guideDia=31.0, guideDist=300.0, guideHeight=50.0, minArc=0.0, headerValue6=0,
    mw4=0, material=0, cutCount=1, grade=0, steps=bytes(98), cutParams=default_cut_params(), hfOption=0,
    hfWaveform=0, factor=45.625, waveA=2, waveB=2, waveD=2, groupW=2, groupI=1, thickness=40.0, taper=0.0,
    wire=0.18, wireFactor=1.0, pauseAfterTab=0, pauseBeforeTab=0, tabOneCut=0, reserveTab=0, noOffset=0,
    cutKind=0, overcut=0.0, trackHeader=0, tabLen=0.0, sizeAdj=0.0, reserved2=0, pauseBeforeCut=0,
    pauseAfterFirst=0, pauseAtClose=0, manualFinish=0, fManualFinish=0.1, autoProg=0, reverse=1, ret=0,
    remember=0, effHeight=40.0, hfBlock=default_hf_block(), trackCorr=0, topDrawing=1, returnLine=0,
    fReturnLine=1.0, maxPW=180, maxIR=150, minIR=20, minPW=1, touchPW=20, touchPI=300, touchPower=2,
    touchWire=3, currentBase=100, divisor=8.0, accelLevel=2, offsetCorr=0, retreatAlarm=500, startDelay=3,
    strategy=0, offsetMode=0, threadHole=1.5, waveC=1, optionBits2=1, stepLoss=50, closedLoop=3,
    encoderRes=1, idleUV=300, fixedMove=50.0, tabBreak=0.2, pauseBeforeBreak=0, arcStrength=20,
    arcRadius=25, clearOneCut=1, fLeadSeam=0.05, taskWord2=65535, bLeadSeam=0, holeLead=180.0, trimShort=3,
    tv0=0.03, tv1=0.5, tv2=0.09, tv3=1.0, chipless=0, jobSeconds=0, hfSwitchMode=0, hfSwitchBits=0,
    cv0=0, cv1=0, cv2=0, cv3=0, zGuide=0,
)

# Every field away from its default.
FIXTURE = dict(
    hwid="HW-0107A", name="3号机床", lastDownload="PART1.3B", lastStored="D:\\NC\\STORE.ISO", lastUpload="UP.NC",
    directMark=1, storeDone=1, rcL=10, rcT=20, rcR=95, rcB=64, address=7, mode=4, codeType=2, highLevel=1,
    pauseCode="0D", legacy=-9, stopCode=14, syncW=21, syncI=22, baud=5, parity=1, dataBits=8, stopBits=1,
    echo=0x2A, flow=3, xon=0x51, skip=b"\xee\xee\xee", xoff=0x53, lineEnding=4, timeout=0x1234,
    settingsSent=1, smallPanel=1, ctrlVersion=81, ctrlKind=7, linkChecked=0, encrypt=5, addressLost=1,
    downloadDone=1, hwLow=0x31323334, hwHigh=0x41424344, sendStart="\\02", sendEnd="\\03", sendOnActive=1,
    reserved1=-77, suffix=".NC", leader="%", trailer="%%", delLines="(", delChars=" ", resume=3, delNul=0,
    delSpaces=1, xonLeader=1, xonBefore=1, handshake=45, lineDelay=9, insertParity=1, parityChar=ord("?"),
    tabs=1, noRemote=1, delComments=1, recvNonPrint=0, recvEmpty=1, recvXon=1, recvDefault=0, recvSub=1,
    recvStartChars="\\11", recvEndTrig="M30", recvTimeout=9, recvFolder="D:\\RECV", recvDelLines=";",
    recvDelChars="\\00", recvStartTrig="%", noAutoRecv=1, useDefault=0, withName=1, searchPath="E:\\PROGS",
    sigErr="ERR1", notFound="NOFILE", replFrom="Q", replTo="N", directName="O8998", storeName="O8999",
    listName="O8997", nameTrig="W4444", endLine="M02", startLine="G92", example="%\r\nO8998\r\n%",
    directDelay=12, logEnabled=1, hostIp="192.168.1.10", devIp="192.168.1.77", user="cnc7", password=PROTECTED,
    loginAllowed=0, ncOnly=0, ftpHome="/srv/ftp/7", strReserved="R", dl=0, ul=0, ren=1, del_=1, mkd=0,
    ftpReserved=0, reserved3=9, comPort=513, segCount=120, seg=17, startTick=100000, taskValue=1,
    machineBits=0x45, hfState=-2, runState=17, posX=-12345, posY=6789, posU=-50, posV=75, runReverse=1,
    taskWord=4321, topOx=1.25, topOy=-2.5, botOx=3.75, botOy=-4.125, taskTop=ENTITY_SET,
    taskBottom=empty_set(30.0, b"bottom.3B"), mw1=351, mw2=171, idleXY=900, maxCut=510, maxCentre=520,
    accelStart=330, retreatDelay=60, channel=33, mw3=301, mb1=13, voiceAlarm=0, ownLib=1,
    libPath="D:\\LIB\\own.lib", optionBits=0x5A, guideDia=32.5, guideDist=280.0, guideHeight=45.5, minArc=0.25,
    headerValue6=77, mw4=4444, material=3, cutCount=5, grade=4,
    steps=in_fields_steps(bytes((k + 1) & 0xFF for k in range(98))),
    cutParams=b"".join(f32(1.5 + i) + bytes([10 + i, i + 1, 0xA0 + i, 0xB0 + i]) for i in range(8))
    + bytes(0xC0 + k for k in range(34)),
    hfOption=2, hfWaveform=16, factor=12.5, waveA=3, waveB=4, waveD=6, groupW=7, groupI=8, thickness=55.5,
    taper=1.5, wire=0.2, wireFactor=1.25, pauseAfterTab=1, pauseBeforeTab=1, tabOneCut=1, reserveTab=1,
    noOffset=1, cutKind=1, overcut=0.05, trackHeader=9, tabLen=2.5, sizeAdj=-0.01, reserved2=5,
    pauseBeforeCut=1, pauseAfterFirst=1, pauseAtClose=1, manualFinish=1, fManualFinish=0.3, autoProg=2,
    reverse=0, ret=1, remember=1, effHeight=60.0, hfBlock=in_fields_block(bytes((k * 7 + 3) & 0xFF for k in range(128))),
    trackCorr=-5, topDrawing=0, returnLine=1, fReturnLine=2.5, maxPW=170, maxIR=140, minIR=25, minPW=2,
    touchPW=22, touchPI=350, touchPower=3, touchWire=4, currentBase=91, divisor=4.0, accelLevel=6,
    offsetCorr=-3, retreatAlarm=1200, startDelay=7, strategy=3, offsetMode=2, threadHole=2.25, waveC=9,
    optionBits2=0x7E, stepLoss=60, closedLoop=4, encoderRes=5, idleUV=310, fixedMove=25.0, tabBreak=0.4,
    pauseBeforeBreak=1, arcStrength=30, arcRadius=35, clearOneCut=0, fLeadSeam=0.07, taskWord2=1234,
    bLeadSeam=1, holeLead=90.0, trimShort=4, tv0=0.04, tv1=0.6, tv2=0.1, tv3=2.0, chipless=1,
    jobSeconds=3600, hfSwitchMode=1, hfSwitchBits=1, cv0=11, cv1=-22, cv2=33, cv3=-44, zGuide=123456,
)


def key(name):
    return "del_" if name == "del" else name


def encode(kind, v):
    if kind == "u8":
        return struct.pack("<B", v)
    if kind == "i8":
        return struct.pack("<b", v)
    if kind == "u16":
        return struct.pack("<H", v)
    if kind == "i32":
        return struct.pack("<i", v)
    if kind == "f32":
        return f32(v)
    if kind == "f64":
        return struct.pack("<d", v)
    if kind == "str":
        return string(v)
    return bytes(v)


def present(item, version, values):
    _, first, below, controller, _ = item
    if version < first or (below is not None and version >= below):
        return False
    return not controller or values["mode"] in (3, 4, 5)


def record(version, values):
    out = b""
    for item in ITEMS:
        if present(item, version, values):
            for name, kind in item[4]:
                v = values[key(name)] if name != "timeoutLow" else values["timeout"] & 0xFF
                out += encode(kind, v)
    return out


def as_f32(v):
    return struct.unpack("<f", f32(v))[0]


def next_f32(v, up):
    bits = struct.unpack("<I", f32(v))[0]
    bits += 1 if (v >= 0) == up else -1
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def divisor_for(factor, base):
    """The divisor whose quotient (base - 27) x 5 / divisor, in single
    precision, is the stored factor: the first guess or a neighbour."""
    top = float((base - 27) * 5)
    guess = as_f32(top / factor)
    for up in (True, False):
        d = guess
        for _ in range(8):
            q = as_f32(top / d)
            if q == factor:
                return d
            d = next_f32(d, (q > factor) == up)
    return guess


def after_reading(version, values, tick_shift):
    """What a new record holds after reading values stored with version."""
    got = dict(DEFAULT)
    for item in ITEMS:
        if present(item, version, values):
            for name, _ in item[4]:
                if name == "timeoutLow":
                    got["timeout"] = values["timeout"] & 0xFF
                else:
                    got[key(name)] = values[key(name)]
    if version >= 212 and values["mode"] in (3, 4, 5):
        got["startTick"] = (values["startTick"] - tick_shift + 2**31) % 2**32 - 2**31
    if version >= 220 and values["mode"] in (3, 4, 5):
        got["factor"] = struct.unpack("<f", f32((got["currentBase"] - 27) * 5 / got["divisor"]))[0]
    # A file of 216 to 219 stores the factor alone: the divisor is made to
    # give it, so it survives the next save.
    if 216 <= version < 220 and values["mode"] in (3, 4, 5):
        factor = as_f32(got["factor"])
        if as_f32((got["currentBase"] - 27) * 5 / got["divisor"]) != factor:
            got["divisor"] = divisor_for(factor, got["currentBase"])
    return got


def changes():
    points = set()
    for _, first, below, _, _ in ITEMS:
        for v in (first, below):
            if v:
                points.update((v - 1, v))
    return sorted(v for v in points | {101, NEWEST} if 101 <= v <= NEWEST)


def main():
    # The stored factor agrees with its base and divisor, as the program
    # writes it: (91 - 27) x 5 / 4.
    (HERE / "device_v244.bin").write_bytes(record(NEWEST, dict(FIXTURE, factor=80.0)))
    (HERE / "device_v244_mode2.bin").write_bytes(record(NEWEST, dict(FIXTURE, mode=2)))
    (HERE / "device_v206_plainpw.bin").write_bytes(record(206, dict(FIXTURE, mode=2, password="plain-pw")))
    sweep = b""
    for v in changes():
        old = record(v, FIXTURE)
        new = record(NEWEST, after_reading(v, FIXTURE, TICK_SHIFT))
        sweep += struct.pack("<II", v, len(old)) + old + struct.pack("<I", len(new)) + new
    (HERE / "device_versions.bin").write_bytes(sweep)


if __name__ == "__main__":
    main()
