"""The base of every end-to-end test case that runs a user's session: each test asks for a
session with the options its scenario needs and gets it torn down whatever the test's end."""
from __future__ import annotations

import unittest

from road import Session


class SessionCase(unittest.TestCase):
    def start_session(self, **options) -> Session:
        """A session started as this case's scenarios need it; a case that starts it under
        other conditions (an environment, a report on failure) overrides this alone."""
        return Session(**options)

    def session(self, *args, **options) -> Session:
        session = self.start_session(*args, **options)
        self.addCleanup(session.close)
        return session
