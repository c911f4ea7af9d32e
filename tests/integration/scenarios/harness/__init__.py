"""Helpers for the scenarios that run the built program as a user does: starting and stopping
it, calling its page bridge, reading its vault, copying on an X display, and waiting, always
bounded, for what the program does."""
