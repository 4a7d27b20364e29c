# One command in eight goes through the shared runner's allocation sweep (every command of the
# command fuzz target does): at 1000 cases the sanitized run takes about 29 s on one core
# (12 s without the sweep).
kvelo_add_property(prop_design CASES 1000)
