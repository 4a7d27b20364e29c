# Timers write and read their records, and every manager call goes through the shared runner
# on a manager made afresh: 140 cases, about 13 s in Release on one core.
kvelo_add_property(prop_rt_time CASES 140)
