#!/usr/bin/python3
"""What benchmarks/speechd.sh measures, one step per subcommand (run it with /usr/bin/python3, the
python3 that has the speechd module):

  latency MODULE RUNS   client call to the first loud sample in the sink, for "Hello world." and CHAR a
  stop MODULE RUNS      client stop() during a long message to the last loud sample in the sink
  lead MODULE CONF      the module's own audio before its first loud sample, on its pipes (no server)
  wer SD_SYNTH CONF     word error rate of sd_synth (on pipes, no server) and Flite at 1, 2 and 3 times
                        the voice's speed

latency and stop talk to the private server of SPEECHD_ADDRESS and record its PulseAudio (PULSE_SERVER)
sink "capture" through parec. Each prints lines "name value..." that speechd.sh turns into tables.
"""
import bisect
import contextlib
import os
import statistics
import subprocess
import sys
import threading
import time

RATE = 16000
LOUD = 500  # of 32767: the first sample of sound, not of the stream (silence, dither, ramps)
# parec is asked for fragments this long: the sink's monitor hands the audio over in such blocks.
PAREC_LATENCY_MS = 10


class Capture:
    """parec on the sink's monitor, each block dated as it arrives.

    The null sink renders its audio in blocks at the pace of real time (every 2.5 ms here, with the
    monitor asked for PAREC_LATENCY_MS), and the monitor hands each block over as it is rendered: as a
    card would receive it into its buffer. Every sample of a block is dated at the block's arrival on
    the pipe, so a date is late by the delivery to this reader (well under a millisecond on an idle
    machine, more under load) and by up to one block for a sample inside it. A real card's own buffer
    (its device latency) would come on top and is not part of these figures."""

    def __init__(self):
        self.proc = subprocess.Popen(
            ["parec", "-d", "capture.monitor", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
             "--latency-msec=%d" % PAREC_LATENCY_MS, "--raw"], stdout=subprocess.PIPE, bufsize=0)
        self.lock = threading.Lock()
        self.loud = []  # the arrival of every block that holds a loud sample, in order
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        fd = self.proc.stdout.fileno()
        tail = b""
        while True:
            data = os.read(fd, 65536)
            now = time.monotonic()
            if not data:
                return
            data = tail + data
            cut = len(data) - len(data) % 2
            tail = data[cut:]
            samples = memoryview(data[:cut]).cast("h")
            if any(x >= LOUD or x <= -LOUD for x in samples):
                with self.lock:
                    self.loud.append(now)

    def first_loud_after(self, t, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                i = bisect.bisect_left(self.loud, t)
                if i < len(self.loud):
                    return self.loud[i]
            time.sleep(0.002)
        return None

    def wait_quiet(self, seconds, timeout=30.0):
        """Until no loud sample for SECONDS; the time of the last loud one, or None."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                last = self.loud[-1] if self.loud else 0.0
            if time.monotonic() - last >= seconds:
                return last
            time.sleep(0.01)
        return None

    def close(self):
        self.proc.kill()
        self.proc.wait()


def client_for(module):
    import speechd
    client = speechd.SSIPClient("synth-bench", autospawn=False)
    client.set_output_module(module)
    client.set_language("en")
    return client


def summary(name, values):
    ms = [1000.0 * v for v in values]
    if not ms:
        print("%s none" % name)
        return
    print("%s %d %.1f %.1f %.1f" % (name, len(ms), statistics.median(ms), max(ms), min(ms)))
    sys.stdout.flush()


@contextlib.contextmanager
def warmed(module):
    """A capture of the sink and a client of the module, after one message that is not counted: the
    server opens its stream to the sound server on the first message."""
    capture = Capture()
    client = client_for(module)
    try:
        client.speak("Ready.")
        capture.first_loud_after(0.0, 10)
        capture.wait_quiet(0.5)
        yield capture, client
    finally:
        client.close()
        capture.close()


def latency(module, runs):
    with warmed(module) as (capture, client):
        for name, say in (("sentence", lambda: client.speak("Hello world.")), ("char", lambda: client.char("a"))):
            values = []
            for _ in range(runs):
                capture.wait_quiet(0.4)
                called = time.monotonic()
                say()
                first = capture.first_loud_after(called, 10)
                if first is None:
                    print("note %s %s: no sound within 10 s" % (module, name))
                    continue
                values.append(first - called)
                capture.wait_quiet(0.4)
            summary(name, values)


LONG = " ".join("This is sentence number %d of a long message that goes on." % i for i in range(30))


def stop(module, runs):
    with warmed(module) as (capture, client):
        values, quiet = [], 0
        for _ in range(runs):
            capture.wait_quiet(0.4)
            called = time.monotonic()
            client.speak(LONG)
            first = capture.first_loud_after(called, 10)
            if first is None:
                print("note %s stop: no sound within 10 s" % module)
                continue
            # Into the message, mid-word or in a pause: wherever one second of sound ends.
            time.sleep(max(0.0, first + 1.0 - time.monotonic()))
            stopped = time.monotonic()
            client.stop()
            last = capture.wait_quiet(1.0)
            if last is None:
                print("note %s stop: no silence within 30 s" % module)
                client.cancel()
                capture.wait_quiet(1.0)
                continue
            if last < stopped:
                quiet += 1  # the stop fell in a pause: nothing loud after it
            values.append(max(0.0, last - stopped))
        summary("stop", values)
        print("stop_in_pause %d" % quiet)


# --- fast speech ---

def module_speak(module, text, command="SPEAK", info=None):
    """Samples (bytes, s16 host order) of one message through the module's pipe protocol; INFO (a
    dict), when given, receives the audio's "rate" and the time of its "first" audio event."""
    from xml.sax.saxutils import escape
    data = "<speak>%s</speak>" % escape(text) if command == "SPEAK" else text
    module.stdin.write(("%s\n%s\n.\n" % (command, data)).encode())
    module.stdin.flush()
    audio = bytearray()
    event = []
    while True:
        line = module.stdout.readline()
        if not line:
            raise RuntimeError("sd_synth ended")
        line = line.rstrip(b"\n")
        if line.startswith(b"705-"):
            event.append(line)
        elif line == b"705 AUDIO":
            for part in event:
                if part.startswith(b"705-sample_rate=") and info is not None:
                    info["rate"] = int(part[16:])
                    info.setdefault("first", time.monotonic())
                if part.startswith(b"705-AUDIO\0"):
                    data, i = part[10:], 0
                    while i < len(data):
                        if data[i] == 0x7D and i + 1 < len(data):
                            audio.append(data[i + 1] ^ 0x20)
                            i += 2
                        else:
                            audio.append(data[i])
                            i += 1
            event = []
        elif line in (b"702 END", b"703 STOP", b"704 PAUSE"):
            return bytes(audio)


def module_open(binary, conf):
    module = subprocess.Popen([binary, conf], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    def expect(prefix):
        line = module.stdout.readline().decode(errors="replace")
        if not line.startswith(prefix):
            raise RuntimeError("sd_synth said %r, not %s" % (line, prefix))
    module.stdin.write(b"INIT\n")
    module.stdin.flush()
    while not module.stdout.readline().startswith(b"299 "):
        pass
    module.stdin.write(b"AUDIO\naudio_output_method=server\n.\n")
    module.stdin.flush()
    expect("207")
    expect("203")
    return module, expect


def lead(binary, conf):
    """The audio before the first loud sample that the module itself gives, on its pipes: the part of
    the latency that is in the audio, not in its passage."""
    module, expect = module_open(binary, conf)
    try:
        # What the server sends before a first message; the espeak-ng module needs a voice.
        module.stdin.write(b"SET\nlanguage=en\nvoice=male1\nrate=0\n.\n")
        module.stdin.flush()
        expect("203")
        expect("203")
        module_speak(module, "Ready.")  # as the server's warm-up: the first message loads more
        for name, command, text in (("sentence", "SPEAK", "Hello world."), ("char", "CHAR", "a")):
            info = {}
            started = time.monotonic()
            audio = memoryview(module_speak(module, text, command, info)).cast("h")
            whole = time.monotonic() - started
            first = next((i for i, x in enumerate(audio) if x >= LOUD or x <= -LOUD), len(audio))
            # ms of audio before the first loud sample, ms to the first audio event, ms to the end
            print("lead %s %.1f %.1f %.1f %d" % (name, 1000.0 * first / info["rate"],
                                                 1000.0 * (info["first"] - started), 1000.0 * whole, info["rate"]))
        module.stdin.write(b"QUIT\n")
        module.stdin.flush()
        module.wait(10)
    finally:
        if module.poll() is None:
            module.kill()
            module.wait()


def write_wav(path, audio, rate=RATE):
    import wave
    w = wave.open(path, "wb")
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(audio)
    w.close()


def wer(binary, conf):
    import concurrent.futures
    import math
    import tempfile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "measure"))
    import wer as measure
    sentences = measure.read_set(os.path.join(os.path.dirname(measure.__file__), "sentences.txt"))[:30]
    work = tempfile.mkdtemp(prefix="speechd_wer_")
    speeds = (1, 2, 3)
    # speech-dispatcher's rate r is 5^(r/100) times the voice's speed by the module's mapping; the
    # nearest whole rate, whose real ratio is measured below from the samples.
    rates = {s: int(round(100.0 * math.log(s) / math.log(5.0))) for s in speeds}
    jobs = []  # (speed, system, wav, text)
    samples = {}
    module, expect = module_open(binary, conf)
    try:
        for s in speeds:
            module.stdin.write(b"SET\nrate=%d\n.\n" % rates[s])
            module.stdin.flush()
            expect("203")
            expect("203")
            total = 0
            for i, text in enumerate(sentences):
                audio = module_speak(module, text)
                total += len(audio) // 2
                wav = os.path.join(work, "synth_%d_%02d.wav" % (s, i))
                write_wav(wav, audio)
                jobs.append((s, "synth", wav, text))
            samples[("synth", s)] = total
        module.stdin.write(b"QUIT\n")
        module.stdin.flush()
        module.wait(10)
    finally:
        if module.poll() is None:
            module.kill()
            module.wait()
    stretch = {1: "1.0", 2: "0.5", 3: "0.33"}
    for s in speeds:
        total = 0
        for i, text in enumerate(sentences):
            wav = os.path.join(work, "flite_%d_%02d.wav" % (s, i))
            subprocess.run(["flite", "-voice", "kal16", "--setf", "duration_stretch=" + stretch[s], "-t", text,
                            "-o", wav], check=True, timeout=60)
            measure.to_16k(wav)
            with open(wav, "rb") as f:
                total += (len(f.read()) - 44) // 2
            jobs.append((s, "flite", wav, text))
        samples[("flite", s)] = total

    def score(job):
        s, system, wav, text = job
        heard = measure.recognize(wav)
        return s, system, measure.edit_distance(measure.words(text), measure.words(heard)), len(measure.words(text))

    errors = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        for s, system, e, n in pool.map(score, jobs):
            got = errors.setdefault((s, system), [0, 0])
            got[0] += e
            got[1] += n
    for s in speeds:
        for system in ("synth", "flite"):
            e, n = errors[(s, system)]
            ratio = samples[(system, 1)] / samples[(system, s)]
            setting = "rate=%d" % rates[s] if system == "synth" else "duration_stretch=%s" % stretch[s]
            print("wer %d %s %s %.2f %.1f %d %d %.1f" % (s, system, setting, ratio,
                                                          100.0 * e / n, e, n, samples[(system, s)] / RATE))
    import shutil
    shutil.rmtree(work)


def main():
    import signal
    # A time limit's SIGTERM unwinds, so that parec and the client are closed on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(124))
    command = sys.argv[1]
    if command == "latency":
        latency(sys.argv[2], int(sys.argv[3]))
    elif command == "stop":
        stop(sys.argv[2], int(sys.argv[3]))
    elif command == "lead":
        lead(sys.argv[2], sys.argv[3])
    elif command == "wer":
        wer(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown step " + command)


if __name__ == "__main__":
    main()
