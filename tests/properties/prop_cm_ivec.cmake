# Every call of the model sequences goes through the shared runner (every aliasing pattern,
# every allocation failing in turn): a sequence costs tens of times what it did, so the program
# runs 500 cases of at most 12 commands; the runner's own draw draws 10 times per case (5000
# draws).
kvelo_add_property(prop_cm_ivec CASES 500)
