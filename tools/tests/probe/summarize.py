#!/usr/bin/env python3
"""Reduces a discovery report to the facts both tools give, one per line.

  summarize.py probe REPORT     the text of `tlx-probe -v -c`
  summarize.py ffprobe JSON     ffprobe -show_streams -show_format -show_chapters -of json

The first line is "duration NANOSECONDS"; then one "stream ..." line per
stream in file order, "tag KEY=VALUE" for the title, artist and comment, and
"chapter START STOP TITLE" for each top-level chapter (times in
microseconds).
"""
import json
import re
import sys

TAGS = ("title", "artist", "comment")


def from_ffprobe(text):
    data = json.loads(text)
    lines = ["duration %d" % round(float(data["format"]["duration"]) * 1e9)]
    for s in data["streams"]:
        language = s.get("tags", {}).get("language", "none")
        kind = s["codec_type"]
        if kind == "audio":
            lines.append("stream audio channels=%d rate=%s language=%s" % (s["channels"], s["sample_rate"], language))
        elif kind == "video":
            par = s.get("sample_aspect_ratio", "1:1").replace(":", "/")
            if par == "0/1":
                par = "1/1"
            interlaced = "yes" if s.get("field_order") in ("tt", "bb", "tb", "bt") else "no"
            lines.append("stream video width=%d height=%d rate=%s par=%s interlaced=%s"
                         % (s["width"], s["height"], s["r_frame_rate"], par, interlaced))
        elif kind == "subtitle":
            lines.append("stream subtitle language=%s" % language)
    tags = {k.lower(): v for k, v in data["format"].get("tags", {}).items()}
    lines += ["tag %s=%s" % (k, tags[k]) for k in TAGS if k in tags]
    for c in data.get("chapters", []):
        lines.append("chapter %d %d %s" % (round(float(c["start_time"]) * 1e6), round(float(c["end_time"]) * 1e6),
                                           c.get("tags", {}).get("title", "")))
    return lines


def clock(text):
    h, m, s = text.split(":")
    whole, frac = s.split(".")
    return ((int(h) * 60 + int(m)) * 60 + int(whole)) * 10**9 + int(frac)


def from_probe(text):
    lines = []
    streams = []
    tags = {}
    chapters = []  # (indent, start, stop, title)
    current = None
    section = None  # "tags" for the global block
    for line in text.splitlines():
        indent = len(line) - len(line.lstrip(" "))
        body = line.strip()
        m = re.match(r"Duration: (\S+)$", body)
        if m and indent == 2:
            lines.append("duration %d" % clock(m.group(1)))
            continue
        if body == "Tags:" and indent == 2:
            section = "tags"
            continue
        if section == "tags":
            if indent == 6 and ": " in body:
                key, value = body.split(": ", 1)
                tags[key] = value
                continue
            section = None
        m = re.match(r"chapter: start: (\S+) stop: (\S+)$", body)
        if m:
            chapters.append([indent, clock(m.group(1)) // 1000, clock(m.group(2)) // 1000, ""])
            continue
        m = re.match(r"title: (.*)$", body)
        if m and chapters and not chapters[-1][3] and current is None:
            chapters[-1][3] = m.group(1)
            continue
        m = re.match(r"(audio|video|subtitles) #\d+:", body)
        if m:
            current = {"kind": m.group(1)}
            streams.append(current)
            continue
        if current is not None and ": " in body:
            key, value = body.split(": ", 1)
            current.setdefault(key, value)
    for s in streams:
        language = s.get("Language", "<unknown>")
        language = "none" if language == "<unknown>" else language
        if s["kind"] == "audio":
            lines.append("stream audio channels=%s rate=%s language=%s"
                         % (s["Channels"].split(" ")[0], s["Sample rate"], language))
        elif s["kind"] == "video":
            lines.append("stream video width=%s height=%s rate=%s par=%s interlaced=%s"
                         % (s["Width"], s["Height"], s["Frame rate"], s["Pixel aspect ratio"],
                            "yes" if s["Interlaced"] == "true" else "no"))
        else:
            lines.append("stream subtitle language=%s" % language)
    lines += ["tag %s=%s" % (k, tags[k]) for k in TAGS if k in tags]
    if chapters:
        top = min(c[0] for c in chapters)
        lines += ["chapter %d %d %s" % (c[1], c[2], c[3]) for c in chapters if c[0] == top]
    return lines


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    print("\n".join(from_ffprobe(text) if kind == "ffprobe" else from_probe(text)))


if __name__ == "__main__":
    main()
