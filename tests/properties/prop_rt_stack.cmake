# Every call of the stack sequences goes through the shared runner: 800 cases, about 4 s in
# Release on one core.
kvelo_add_property(prop_rt_stack CASES 800)
