#!/usr/bin/env python3
"""Reads a DXF file with ezdxf the strict way and audits it.

Prints the entity counts of the model space as "LINE=n ARC=n CIRCLE=n";
exits 1 on a read or structure error, 2 when the audit finds errors, 3 when
ezdxf is missing.
"""
import sys

try:
    import ezdxf
except ImportError:
    sys.exit(3)

try:
    doc = ezdxf.readfile(sys.argv[1])
except Exception as e:  # noqa: BLE001 - any failure to read is the finding
    print(f"read failed: {e}")
    sys.exit(1)
auditor = doc.audit()
if auditor.has_errors:
    for error in auditor.errors:
        print(f"audit: {error.message}")
    sys.exit(2)
msp = doc.modelspace()
counts = {kind: len(msp.query(kind)) for kind in ("LINE", "ARC", "CIRCLE")}
print(" ".join(f"{k}={v}" for k, v in counts.items()))
