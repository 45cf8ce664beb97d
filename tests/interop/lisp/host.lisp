;;;; SBCL as a host of the kernel: foreign calls, and its own locks, alarms, waits and threads.

;;; Foreign calls. Addresses, handles and 32-bit values all travel as machine words.

(defmacro c (result name &rest arguments)
  "Calls the C procedure NAME. An argument is a word, or (:text STRING)."
  (flet ((textp (argument) (and (consp argument) (eq (first argument) :text))))
    `(alien-funcall
      (extern-alien ,name (function ,result ,@(mapcar (lambda (a) (if (textp a) 'c-string 'long)) arguments)))
      ,@(mapcar (lambda (a) (if (textp a) (second a) a)) arguments))))

(defun check (err name)
  (when (zerop (c unsigned-int "wexfranz_ErrorOK" err))
    (error "~a: ~a" name (c c-string "wexfranz_ErrorDetails" err))))

(defmacro must (result name &rest arguments)
  "As C, adding an error record as the last argument and signalling a failure."
  `(let ((err (c long "wexfranz_CreateErrorStruct")))
     (prog1 (c ,result ,name ,@arguments err)
       (check err ,name)
       (c void "wexfranz_FreeCStruct" err))))

(defmacro with-cells ((&rest names) &body body)
  "Binds each name to the address of a zeroed word, for an out-parameter."
  `(with-alien ((cells (array long ,(length names))))
     (let ,(loop for name in names for i from 0
                 collect `(,name (progn (setf (deref cells ,i) 0)
                                        (sb-sys:sap-int (alien-sap (addr (deref cells ,i)))))))
       ,@body)))

(defun cell (address) (sb-sys:sap-ref-word (sb-sys:int-sap address) 0))
(defun signed-cell (address) (sb-sys:signed-sap-ref-32 (sb-sys:int-sap address) 0))
(defun text-at (address) (cast (sap-alien (sb-sys:int-sap address) (* char)) c-string))

(defun callable (name) (sb-sys:sap-int (alien-sap (alien-callable-function name))))
(defun tagged (value) (* value 4))
(defun spawn (function) (sb-thread:make-thread function))

;;; The collector moves objects, so the kernel knows them by number.

(defvar *objects* (make-hash-table :synchronized t))
(defvar *handles* (list 0))

(defun new-handle (object)
  (let ((handle (1+ (sb-ext:atomic-incf (car *handles*)))))
    (setf (gethash handle *objects*) object)
    (tagged handle)))

(defun object (handle) (or (gethash handle *objects*) (error "no object has the handle ~a" handle)))
(define-alien-callable forget void ((handle long)) (remhash handle *objects*))

;;; Locks. A condition has a mutex of its own, because a notifier may hold any of the kernel's or none.

(defstruct signal-box (mutex (sb-thread:make-mutex)) (queue (sb-thread:make-waitqueue)))

(define-alien-callable create-mutex long ((kind c-string) (name c-string))
  (new-handle (sb-thread:make-mutex :name (format nil "~a ~a" kind name))))
(define-alien-callable acquire void ((mutex long)) (sb-thread:grab-mutex (object mutex)))
(define-alien-callable hold void ((mutex long)) (assert (sb-thread:holding-mutex-p (object mutex))))
(define-alien-callable release void ((mutex long))
  (sb-thread:release-mutex (object mutex) :if-not-owner :error))

(define-alien-callable create-condition long ((kind long) (name long))
  (declare (ignore kind name))
  (new-handle (make-signal-box)))

(define-alien-callable notify void ((handle long))
  (let ((box (object handle)))
    (sb-thread:with-mutex ((signal-box-mutex box)) (sb-thread:condition-broadcast (signal-box-queue box)))))

(define-alien-callable await void ((handle long) (mutex long) (second-mutex long))
  (let ((box (object handle))
        (mutexes (mapcar #'object (remove-duplicates (list second-mutex mutex)))))
    (sb-thread:with-mutex ((signal-box-mutex box))
      (mapc #'sb-thread:release-mutex mutexes)
      (sb-thread:condition-wait (signal-box-queue box) (signal-box-mutex box)))
    (mapc #'sb-thread:grab-mutex mutexes)))

;;; Alarms. Each holds the token of its latest setting, and only that setting may fire.

(defun now ()
  (multiple-value-bind (seconds microseconds) (sb-ext:get-time-of-day) (+ seconds (/ microseconds 1000000))))

(define-alien-callable create-alarm long () (new-handle (list nil)))
(define-alien-callable unset-alarm void ((alarm long)) (setf (car (object alarm)) nil))

(define-alien-callable set-alarm void
    ((alarm long) (seconds int) (milliseconds unsigned-int) (procedure long) (rock long))
  (let ((token (setf (car (object alarm)) (gensym))))
    (spawn (lambda ()
             (sleep (max 0 (- (+ seconds (/ milliseconds 1000)) (now))))
             (when (eq token (car (object alarm))) (c void "wexfranz_CallAlarmClosure" procedure rock))))))

;;; Waits and threads.

(defvar *readers* (list 0) "How many threads are in the read wait.")

(defun wait-on (fd events milliseconds wake-up-fd)
  (with-alien ((watched (array (struct nil (fd int) (events short) (revents short)) 2)))
    (setf (slot (deref watched 0) 'fd) fd
          (slot (deref watched 0) 'events) events
          (slot (deref watched 1) 'fd) wake-up-fd
          (slot (deref watched 1) 'events) sb-unix:pollin)
    ;; The collector's signal interrupts the wait.
    (loop with limit = (if (zerop milliseconds) -1 milliseconds)
          for count = (c int "poll" (sb-sys:sap-int (alien-sap watched)) 2 limit)
          unless (minusp count) return (tagged (min count 1)))))

(define-alien-callable read-wait long ((fd int) (milliseconds unsigned-int) (wake-up-fd int))
  (sb-ext:atomic-incf (car *readers*))
  (prog1 (wait-on fd sb-unix:pollin milliseconds wake-up-fd) (sb-ext:atomic-decf (car *readers*))))

(define-alien-callable write-wait long ((fd int) (milliseconds unsigned-int))
  (wait-on fd sb-unix:pollout milliseconds -1))

(define-alien-callable start-thread long ((procedure long) (argument long))
  (spawn (lambda () (c void "wexfranz_CallThreadProc" procedure argument)))
  (tagged 1))

(defun start-host ()
  (c void "wexlisp_SetFailureActions" 70 70 70)
  (must void "wexfranz_SetLockTech"
        (callable 'create-mutex) (callable 'acquire) (callable 'hold) (callable 'release) (callable 'forget)
        (callable 'create-condition) (callable 'notify) (callable 'forget) (callable 'await))
  (c void "wexfranz_SetAlarms" (callable 'create-alarm) (callable 'set-alarm) (callable 'unset-alarm))
  (c void "wexfranz_SetWaitTech" (callable 'read-wait) (callable 'write-wait))
  (c void "wexfranz_SetForkProc" (callable 'start-thread)))
