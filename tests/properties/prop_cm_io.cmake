# Record I/O through the runner: every call swept over its allocations.
kvelo_add_property(prop_cm_io CASES 1200)
