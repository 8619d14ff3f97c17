;only a comment

$A x
+3 y
 2 z
