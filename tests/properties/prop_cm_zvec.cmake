# Every call of the model properties goes through the shared runner (every aliasing pattern,
# every allocation failing in turn): a case costs tens of times what it did, so the program
# runs 600 cases; the scalar functions, the kernels and the runner's own draw draw 15 times per
# case (9000 draws).
kvelo_add_property(prop_cm_zvec CASES 600)
