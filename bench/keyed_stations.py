# Audio of keyed stations in noise for the load and speed scripts, 11025 Hz
# mono 16-bit: one station keys 1000 Hz, more are spread in whole hertz over
# 700..1500 Hz; each is on and off in 2048-sample pixels (the pixel of
# "3 Char/min") in its own pseudo-random pattern, optionally with a pause of
# 54 pixels in every 324, not all at once.
import array, math, random

RATE = 11025
PIXEL = 2048


def keyed_stations(seconds, stations, seed, level, noise=500, pauses=False):
    random.seed(seed)
    # Whole hertz, so one second of sine serves every tone.
    table = [math.sin(2 * math.pi * k / RATE) for k in range(RATE)]
    mix = [random.gauss(0, noise) for _ in range(seconds * RATE)]
    for s in range(stations):
        hz = 1000 if stations == 1 else round(700 + 800 * s / (stations - 1))
        rest = random.randrange(6) if pauses else 0
        for p in range((len(mix) + PIXEL - 1) // PIXEL):
            if (pauses and (p // 54 + rest) % 6 == 0) or random.random() < 0.5:
                continue
            for i in range(p * PIXEL, min(len(mix), (p + 1) * PIXEL)):
                mix[i] += level * table[(hz * i) % RATE]
    return array.array('h', (max(-32768, min(32767, int(v))) for v in mix))
