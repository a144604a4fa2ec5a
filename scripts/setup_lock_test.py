#!/usr/bin/env python3
"""Two set-ups at once: the second waits for the first to finish, and gives up
with a clear message when the wait runs out."""

import fcntl
import os
import subprocess
import tempfile
import time
import unittest

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "setup.sh")


def take_lock(cache, wait):
    """Runs the set-up's lock step alone, in a cache folder of its own."""
    env = dict(os.environ, STELVANO_CACHE=cache, STELVANO_SETUP_LOCK_WAIT=str(wait))
    return subprocess.Popen(["bash", "-c", '. "$1"; take_setup_lock && echo taken', "bash", SETUP],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class SetupLock(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="stelvano-setup-lock-")
        self.cache = self.tmp.name
        # A first set-up holds the lock until release() is called.
        self.first = open(os.path.join(self.cache, "setup.lock"), "w")
        fcntl.flock(self.first, fcntl.LOCK_EX)

    def release(self):
        self.first.close()

    def tearDown(self):
        self.release()
        self.tmp.cleanup()

    def test_a_second_set_up_gives_up_with_a_message_when_the_wait_runs_out(self):
        out, err = take_lock(self.cache, 1).communicate(timeout=30)
        self.assertNotIn("taken", out)
        self.assertIn("another Stelvano set-up is running; waiting for it to finish", err)
        self.assertIn("still running after 1 s; try again once it has finished", err)

    def test_a_second_set_up_goes_on_once_the_first_has_finished(self):
        second = take_lock(self.cache, 30)
        time.sleep(1)
        self.assertIsNone(second.poll(), "the second set-up did not wait")
        self.release()
        out, err = second.communicate(timeout=30)
        self.assertEqual(second.returncode, 0, err)
        self.assertIn("taken", out)
        self.assertIn("waiting for it to finish", err)

    def test_a_set_up_alone_takes_the_lock_at_once(self):
        self.release()
        out, err = take_lock(self.cache, 1).communicate(timeout=30)
        self.assertIn("taken", out)
        self.assertNotIn("waiting", err)


if __name__ == "__main__":
    unittest.main()
