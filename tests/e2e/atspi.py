#!/usr/bin/python3
"""The real program as a screen reader meets it: an AT-SPI client (pyatspi)
on the accessibility bus that the caller has started.

    atspi.py tree                  the program's windows that show, by role
                                   and name, and in each its buttons (name,
                                   actions with their keys) and text fields
                                   (name), one a line that begins with its
                                   window; "(disabled)" marks what is not
    atspi.py press WINDOW BUTTON   the press action of the button named
                                   BUTTON in the shown window named WINDOW
    atspi.py showing WINDOW        succeeds when a window of that name shows
    atspi.py count                 the panel's character count
    atspi.py text [START END]      the panel's text, or a piece of it
    atspi.py read OFFSET           the line and the word at an offset, as
                                   "line START END 'TEXT'" and "word ..."
    atspi.py listen [--read]       prints each text change and caret move of
                                   the program ("insert|delete POSITION
                                   LENGTH CHARACTERS-CARRIED" and "caret
                                   OFFSET"); with --read it reads the line and
                                   the word at every caret move, as a screen
                                   reader does, and prints "read OFFSET
                                   TIME_NS" once it has them (CLOCK_REALTIME)

The program is the application named "wirulak"; every command fails with
a message on standard error when it or what is asked for is not there.
"""
import sys
import time

import pyatspi

PROGRAM = "wirulak"
PANEL = "tekst do pomieszania"


def fail(message):
    print(f"atspi.py: {message}", file=sys.stderr)
    sys.exit(1)


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == PROGRAM:
            return app
    fail(f"no application {PROGRAM} on the accessibility bus")


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def window(name):
    for win in program():
        if win is not None and win.name == name and showing(win):
            return win
    fail(f"no window {name!r} shows")


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, role, name):
    for acc in descendants(root):
        if acc.getRole() == role and acc.name == name:
            return acc
    fail(f"no {pyatspi.Accessible.getRoleName(root)} child {name!r} of role {role}")


def panel():
    return find(window("wIrUlAk"), pyatspi.ROLE_TEXT, PANEL).queryText()


def tree():
    for win in program():
        if win is None or not showing(win):
            continue
        where = f"{win.getRoleName()} {win.name!r}"
        print(where + disabled(win))
        for acc in descendants(win):
            role = acc.getRole()
            if role == pyatspi.ROLE_PUSH_BUTTON:
                action = acc.queryAction()
                actions = " ".join(
                    f"{action.getName(i)}[{action.getKeyBinding(i)}]" for i in range(action.nActions)
                )
                print(f"{where}: push button {acc.name!r} {actions}{disabled(acc)}")
            elif role == pyatspi.ROLE_TEXT:
                print(f"{where}: text {acc.name!r}{disabled(acc)}")


def disabled(acc):
    return "" if acc.getState().contains(pyatspi.STATE_ENABLED) else " (disabled)"


def press(window_name, button):
    action = find(window(window_name), pyatspi.ROLE_PUSH_BUTTON, button).queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"the button {button!r} has no press action: {names}")
    if not action.doAction(names.index("Press")):
        fail(f"the press of {button!r} failed")


def read(text, offset):
    line = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
    word = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_WORD_START)
    return line, word


def listen(reading):
    def changed(event):
        kind = event.type.minor or event.type.detail
        print(f"{kind} {event.detail1} {event.detail2} {len(event.any_data or '')}", flush=True)

    def caret(event):
        print(f"caret {event.detail1}", flush=True)
        if reading:
            read(event.source.queryText(), event.detail1)
            print(f"read {event.detail1} {time.time_ns()}", flush=True)

    pyatspi.Registry.registerEventListener(changed, "object:text-changed")
    pyatspi.Registry.registerEventListener(caret, "object:text-caret-moved")
    print("listening", flush=True)
    # Without gil=False pyatspi sleeps 10 ms in every idle turn of its loop,
    # for the sake of Python threads this client has none of: each event
    # would wait up to that long before it is read, and a key's events
    # seemed to cost the program two such sleeps.
    pyatspi.Registry.start(gil=False)


def main(args):
    if not args:
        fail(__doc__)
    command, rest = args[0], args[1:]
    if command == "tree":
        tree()
    elif command == "press" and len(rest) == 2:
        press(*rest)
    elif command == "showing" and len(rest) == 1:
        if not any(win is not None and win.name == rest[0] and showing(win) for win in program()):
            sys.exit(1)
    elif command == "count":
        print(panel().characterCount)
    elif command == "text" and len(rest) in (0, 2):
        start, end = (int(rest[0]), int(rest[1])) if rest else (0, -1)
        sys.stdout.write(panel().getText(start, end))
    elif command == "read" and len(rest) == 1:
        for kind, (text, start, end) in zip(("line", "word"), read(panel(), int(rest[0]))):
            print(f"{kind} {start} {end} {text!r}")
    elif command == "listen" and rest in ([], ["--read"]):
        listen(bool(rest))
    else:
        fail(f"not a command: {' '.join(args)}")


main(sys.argv[1:])
