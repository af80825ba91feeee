"""The wire format shared by the test server and the independent RPC peer:
frames, variables and compression (tarnwire), and the packed error forms (tarnerr)."""
