# Timers write and read their records: 300 cases, about 10 s in Release, 7 s sanitized.
kvelo_add_property(prop_rt_time CASES 300)
