# Record I/O: 5000 cases, about 5 s in Release on one core.
kvelo_add_property(prop_cm_io CASES 5000)
