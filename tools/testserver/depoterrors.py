"""The two ways a depot command ends early, shared by the command modules."""


class ClientGone(Exception):
    """The client sent a new command (or release2) while a reply was awaited."""


class CommandFailed(Exception):
    pass
