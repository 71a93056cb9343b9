#!/usr/bin/env python3
"""make_collection.py OUT DOCUMENTS RECORDS: an output folder as `xkd collection run` leaves it,
without the data: OUT/plan.jsonl with DOCUMENTS documents (and one skipped file in fifty), and
OUT/ledger/ with RECORDS records as the run writes them (about six outputs each, with the
catalogue), spread over four shares, each share's records over two task processes. One document
in a hundred fails first and is done by a later record; the documents the records do not reach
are pending. The same arguments give the same bytes."""
import hashlib
import json
import os
import random
import sys

out, documents, records = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(1996)
shares = 4


def digest(text):
    return hashlib.sha256(text.encode()).hexdigest()


def line(record):
    return json.dumps(record, separators=(",", ":"), ensure_ascii=False) + "\n"


paths = sorted(f"cd{d // 5000:03d}/anim/scene{d // 50 % 100:03d}/walk{d:06d}.kd"
               for d in range(documents))
skipped = [f"cd{d:03d}/readme{d:05d}.txt" for d in range(documents // 50)]
entries = sorted([(p, "document") for p in paths] + [(p, "skipped") for p in skipped])
os.makedirs(os.path.join(out, "ledger"), exist_ok=True)
with open(os.path.join(out, "plan.jsonl"), "w") as plan:
    plan.write(line({"kind": "plan", "version": 1, "xkd": "0.1", "made": "2027-01-03T18:00:00Z",
                     "documents": documents, "skipped": len(skipped)}))
    index = 0
    for path, kind in entries:
        source = "/media/" + path
        if kind == "skipped":
            plan.write(line({"kind": "skipped", "path": path, "source": source,
                             "reason": "not a document: its first bytes are no header"}))
            continue
        name = path.rsplit("/", 1)[1]
        plan.write(line({
            "kind": "document", "index": index, "path": path, "source": source,
            "size": 123456, "sha256": digest(path),
            "volumes": [{"name": name, "source": source, "size": 100000, "sha256": digest(path + "1")},
                        {"name": name.upper()[:-3] + ".2", "source": source[:-3] + ".2",
                         "size": 23456, "sha256": digest(path + "2")}],
            "header": {"title": "Walk " + str(index), "date": "26/12/1996", "time": "14:05",
                       "width": 320, "height": 240, "pictures": 12, "sheets": 2, "sounds": 1,
                       "version": 13}}))
        index += 1

documentPaths = [p for p, kind in entries if kind == "document"]
files = {}


def ledger(share, task):
    key = (share, task)
    if key not in files:
        files[key] = open(os.path.join(
            out, "ledger", f"share-{share}-of-{shares}.n{share + 1}.{1000 + task}.jsonl"), "w")
    return files[key]


written = 0
second = 0
for index, path in enumerate(documentPaths):
    if written >= records:
        break
    share = index % shares
    fails = index % 97 == 7 and written + 1 < records
    for attempt in ((0, 1) if fails else (1,)):
        folder = "data/" + path
        outputs = [{"path": f"{folder}/original/{path.rsplit('/', 1)[1]}", "size": 100000,
                    "sha256": digest(folder + "o")},
                   {"path": folder + "/info.json", "size": 2345, "sha256": digest(folder + "i")}]
        if attempt:
            for ext in ("mov", "mp4", "mkv", "png"):
                outputs.append({"path": f"{folder}/sheet-0.{ext}", "size": random.randint(1000, 9999999),
                                "sha256": digest(folder + ext)})
        record = {"kind": "document", "index": index, "path": path, "share": f"{share}/{shares}",
                  "status": "done" if attempt else "failed",
                  "input": {"sha256": digest(path), "size": 123456}, "outputs": outputs,
                  "warnings": [] if index % 10 else ["volume WALK.2 of walk.kd is missing; left out: the sound"],
                  "catalogue": {"title": "Walk " + str(index), "date": "26/12/1996", "time": "14:05",
                                "width": 320, "height": 240,
                                "sheets": [{"number": 0, "frames": 120, "rate": 12, "seconds": 10.0}]},
                  "xkd": "0.1", "host": f"n{share + 1}", "pid": 1000 + (index // 7) % 2,
                  "started": f"2027-01-04T{attempt + 1:02d}:{index // 6000 % 60:02d}:{index // 100 % 60:02d}Z",
                  "finished": f"2027-01-04T{attempt + 1:02d}:{index // 6000 % 60:02d}:{index // 100 % 60:02d}.5Z",
                  "seconds": 1.25}
        if not attempt:
            record["reason"] = "the document cannot be read: error 108 reading WALK.KD"
        ledger(share, (index // 7) % 2).write(line(record))
        written += 1
for f in files.values():
    f.close()
