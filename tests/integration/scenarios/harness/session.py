"""The desktop session the layer's script set up for its scenarios: an X display and a session
bus, handed to the program only by the scenarios that ask for them."""
import os


def display():
    return os.environ["DISPLAY"]


def session_bus():
    return os.environ["DBUS_SESSION_BUS_ADDRESS"]
