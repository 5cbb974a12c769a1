#!/usr/bin/env python3
"""Rhythmbox, a desktop player that lists files by their MIME type, on our plug-in under Xvfb: with
the desktop's file type of songs installed, songs are imported with their titles and lengths, and a
short one plays to its end. Saves a picture of the library (rhythmbox.png in the work folder).

    desktop_test.py --source DIR --pellidor CMD --work DIR      (inside xvfb-run)

Exits 0 when every check passes, 1 when one fails, 77 without Rhythmbox or the file type."""
import argparse
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

SKIP = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--pellidor", required=True)
    parser.add_argument("--work", required=True)
    opts = parser.parse_args()
    mime = os.path.join(opts.source, "src", "mime", "pellidor.xml")
    for tool in ("rhythmbox", "rhythmbox-client", "update-mime-database", "import", "dbus-run-session"):
        if not shutil.which(tool):
            print("skipped: no", tool)
            return SKIP
    if not os.path.isfile(mime) or not os.environ.get("DISPLAY"):
        print("skipped: no file type package or no display")
        return SKIP
    if os.environ.get("PELLIDOR_DESKTOP_BUS") != opts.work:  # a D-Bus session of our own
        os.environ["PELLIDOR_DESKTOP_BUS"] = opts.work
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

    shutil.rmtree(opts.work, ignore_errors=True)
    home = os.path.join(opts.work, "home")
    data = os.path.join(home, ".local", "share")
    music = os.path.join(opts.work, "music")
    for folder in (os.path.join(data, "mime", "packages"), os.path.join(home, ".config"), music,
                   os.path.join(opts.work, "runtime")):
        os.makedirs(folder)
    os.chmod(os.path.join(opts.work, "runtime"), 0o700)
    shutil.copy(mime, os.path.join(data, "mime", "packages"))
    # Settings in a key file of the test's own: the library is the music folder (no first-run page).
    settings = os.path.join(home, ".config", "glib-2.0", "settings")
    os.makedirs(settings)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write(f"[org/gnome/rhythmbox/rhythmdb]\nlocations=['file://{music}']\n")
    subprocess.run(["update-mime-database", os.path.join(data, "mime")], check=True, capture_output=True)
    songs = {
        "demo.d00": os.path.join(opts.source, "examples", "demo.d00"),
        "text.d00": os.path.join(opts.source, "tests", "fixtures", "text.d00"),
        "short.d00": os.path.join(opts.source, "tests", "audacious", "fixtures", "two.d00"),
    }
    for name, path in songs.items():
        shutil.copy(path, os.path.join(music, name))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=data,
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(opts.work, "runtime"),
               GSETTINGS_BACKEND="keyfile")
    log = open(os.path.join(opts.work, "rhythmbox.log"), "w")
    player_env = dict(env)
    if env.get("PELLIDOR_GST_PRELOAD"):  # a sanitizer build's runtime, first in the player
        player_env["LD_PRELOAD"] = env["PELLIDOR_GST_PRELOAD"]
    player = subprocess.Popen(["rhythmbox"], env=player_env, stdout=log, stderr=subprocess.STDOUT)
    failures = []

    def client(*args):
        return subprocess.run(["rhythmbox-client", *args], env=env, capture_output=True, text=True, timeout=30)

    try:
        # Fixed waits, with room for a slow machine: the player says nothing while it imports and plays.
        time.sleep(4)
        client("--enqueue", *(os.path.join(music, n) for n in songs))
        time.sleep(4)
        # The short song (two passes of two seconds) plays to its end; the demo is playing in the picture.
        client("--play-uri", "file://" + os.path.join(music, "short.d00"))
        time.sleep(10)
        client("--play-uri", "file://" + os.path.join(music, "demo.d00"))
        time.sleep(3)
        picture = os.path.join(opts.work, "rhythmbox.png")
        subprocess.run(["import", "-window", "root", picture], env=env, check=True, timeout=30)
        colours = int(subprocess.run(["identify", "-format", "%k", picture], capture_output=True, text=True).stdout)
        if colours <= 16:
            failures.append(f"{picture} looks blank ({colours} colours)")
        print("picture:", picture)
        client("--quit")
        player.wait(timeout=30)
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()
        log.close()

    database = os.path.join(data, "rhythmbox", "rhythmdb.xml")
    entries = {}
    if os.path.isfile(database):
        for entry in ElementTree.parse(database).getroot():
            entries[os.path.basename(entry.findtext("location", ""))] = entry
    titles = {"demo.d00": "Pellidor Demo", "text.d00": "Caf\u00e9 M\u00fcller \u00a3\u2591\ufffd[2J\ufffd",
              "short.d00": "Two Subsongs (1/2)"}
    for name, title in titles.items():
        entry = entries.get(name)
        if entry is None:
            failures.append(f"{name} was not imported")
            continue
        out = os.path.join(opts.work, "render.wav")
        subprocess.run([opts.pellidor, "render", songs[name], "-q", "-o", out], check=True)
        seconds = (os.path.getsize(out) - 44) // 2 // 44100
        got = (entry.findtext("title"), entry.findtext("duration"), entry.findtext("media-type"))
        if got != (title, str(seconds), "audio/x-d00"):
            failures.append(f"{name}: {got}, expected {(title, str(seconds), 'audio/x-d00')}")
    short = entries.get("short.d00")
    if short is not None and short.findtext("play-count") != "1":
        failures.append(f"short.d00 did not play to its end (play count {short.findtext('play-count')})")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
