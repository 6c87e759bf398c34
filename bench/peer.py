#!/usr/bin/python3
"""The peer of the data-set case: what a user would write in a few lines of Python with OpenCV.
A pool of processes over the folders reads each digit, finds its ink bounds, crops, binarises and
reduces it to 16 x 16 cells, writes the 16 x 16 picture, and the folders' lines are joined in
order into ./test.data, byte for byte what digitprep-batch writes.
Usage: peer.py PROCESSES LIST [SUFFIX]"""
import multiprocessing
import sys

import cv2
import numpy as np

SUFFIX = sys.argv[3] if len(sys.argv) > 3 else ".bmp"
CELLS = np.arange(17)


def sample_line(image, digit):
    grey = image if image.ndim == 2 else image[:, :, :3].astype(np.uint16).sum(axis=2) // 3
    ys, xs = np.nonzero(grey < 255)
    grid = np.zeros((16, 16), dtype=bool)
    if xs.size:
        left, top = xs.min(), ys.min()
        width, height = xs.max() - left, ys.max() - top  # the last ink row and column stay out
        if width > 0 and height > 0:
            black = grey[top:top + height, left:left + width] <= 127
            sums = np.zeros((height + 1, width + 1), dtype=np.int64)
            sums[1:, 1:] = black.cumsum(axis=0).cumsum(axis=1)
            # Cell c covers [c*n/16, (c+1)*n/16): the pixels [c*n//16, ceil((c+1)*n/16)).
            r0, r1 = CELLS[:16] * height // 16, (CELLS[1:] * height + 15) // 16
            c0, c1 = CELLS[:16] * width // 16, (CELLS[1:] * width + 15) // 16
            grid = (sums[r1][:, c1] - sums[r0][:, c1] - sums[r1][:, c0] + sums[r0][:, c0]) > 0
    values = " ".join("1.0000" if ink else "0.0000" for ink in grid.ravel())
    label = " ".join("1" if d == digit else "0" for d in range(10))
    return values + " " + label + "\r\n", grid


def folder_lines(folder):
    lines = []
    for digit in range(10):
        image = cv2.imread(f"{folder}/{digit}{SUFFIX}", cv2.IMREAD_UNCHANGED)
        if image is None:
            continue
        line, grid = sample_line(image, digit)
        cv2.imwrite(f"{folder}/16x16-{digit}.bmp", np.where(grid, 0, 255).astype(np.uint8))
        lines.append(line)
    return "".join(lines)


if __name__ == "__main__":
    processes, listing = int(sys.argv[1]), sys.argv[2]
    with open(listing) as names:
        folders = [name.rstrip("\n") for name in names if name.strip()]
    with multiprocessing.Pool(processes) as pool:
        text = "".join(pool.imap(folder_lines, folders, chunksize=64))
    with open("test.data", "w", newline="") as data:
        data.write(text)
